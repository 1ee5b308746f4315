// The service's link to TolvanFilter: loads it (starts the daemon from the program folder
// unless it already runs), connects to its port with a request connection and a control
// connection, keeps the agreed number of reads posted, hands out one request receiver per
// scanner thread, carries the rule upload's commands, and unloads the filter again.
//
// Stopping is three steps, in this order, so no thread ever uses a closed descriptor:
// ShutdownPort (every waiting receiver returns), then the owner joins its threads, then
// CloseHandles / Unload.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/filter_port_client.h"
#include "platform/peer_process.h"
#include "service/scanner/driver_command_port.h"
#include "service/scanner/scanner_driver_request_receiver.h"

namespace tolvan {

// Where the filter is and how it is started.
struct FilterLinkOptions {
  std::string program;                 // the TolvanFilter program file
  std::vector<std::string> arguments;  // its command line after the program
  std::string runtime_dir;             // port socket and lock, trailing '/'
  // Non-empty when systemd runs the service: the filter is started through this unit
  // ("systemctl start"), so it runs in its own unit with its own powers, never as a child
  // in the service's.
  std::string start_unit;
  int start_timeout_ms = 10000;        // for a started filter to listen
  int command_timeout_ms = 5000;       // for a command's answer
};

// TolvanFilter in this program's folder, the runtime folder of this installation; under
// systemd (the service started by its unit) the filter's unit.
FilterLinkOptions DefaultFilterLinkOptions();

class CScannerDriverManager : public DriverCommandPort {
 public:
  explicit CScannerDriverManager(FilterLinkOptions options);
  ~CScannerDriverManager() override;

  // LoadDriver, then ConnectPort. Throws CScannerException (module ScannerDriverManager)
  // with the load or the communication text; error() has the details.
  void Start(int completion_threads, int reads);

  // Starts the filter unless it runs; either way it counts as loaded. 0 / -1.
  int LoadDriver();
  // Opens both connections and posts `reads` reads. 0 / -1 (nothing stays open).
  int ConnectPort(int completion_threads, int reads);
  // A receiver on the request connection; null when not connected.
  std::unique_ptr<CScannerDriverRequestReceiver> CreateReceiver();

  // Ends every wait of the receivers for good; the descriptors stay open.
  void ShutdownPort();
  // Closes both connections. Call only once no thread uses a receiver any more.
  void CloseHandles();
  // CloseHandles, then, when loaded, asks the filter to unload and waits for it to go.
  // Returns 0, or -1 when the filter refused or did not go (error() says why).
  int Unload();

  int SendCommand(const DriverCommand& command, DriverCommandAnswer* answer) override;

  // The TolvanFilter process the last ConnectPort reached (moved out; not valid when it
  // could not be told): the owner waits on it when the link broke, as a filter that died
  // loses its connections a moment before its lock and its port.
  platform::PeerProcess TakeFilterProcess() { return std::move(filter_process_); }
  // Its pid (0 when not known).
  pid_t filter_pid() const { return filter_process_.pid(); }

  bool loaded() const { return loaded_; }
  bool connected() const { return requests_.connected(); }
  const std::string& error() const { return error_; }
  const FilterLinkOptions& options() const { return options_; }

 private:
  std::string PortPath() const;

  FilterLinkOptions options_;
  bool loaded_ = false;
  platform::FilterPortClient requests_;
  platform::PeerProcess filter_process_;
  std::mutex control_mutex_;
  platform::FilterPortClient control_;  // GUARDED_BY(control_mutex_)
  std::string error_;
};

}  // namespace tolvan
