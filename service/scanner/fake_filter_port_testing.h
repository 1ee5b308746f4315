// A stand-in for TolvanFilter's port in tests of the driver link: it holds the filter's
// lock, accepts a request connection and control connections in the envelope of
// docs/filter.md, counts posted reads, sends requests only against them, collects the
// replies, answers commands as told, and unloads (lets its lock go) on request.
#pragma once

#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "driver/core/port_messages.h"
#include "platform/filter_launcher.h"
#include "platform/filter_port_client.h"
#include "platform/local_socket.h"
#include "common/workspace_access.h"
#include "driver/filter/testing/daemon_process.h"  // TempRuntimeDir
#include "service/log/log_writer.h"
#include "service/scanner/scan_event.h"

namespace tolvan::testing {

// A single background thread (Loop) owns every socket and the connection list. The test thread
// meets it only through the fields guarded by mutex_ and through changed_, which Handle signals
// after each message. The request connection is the one whose hello names PortRole::kService. The
// reads it posts become credits_, and SendRaw spends one of them per request.
class FakeFilterPort {
 public:
  explicit FakeFilterPort(const std::string& runtime_dir) : dir_(runtime_dir) {
    // Creates the lock file in the runtime directory and holds an exclusive flock on it with this
    // process id inside, as a running filter does; an accepted unload lets the lock go.
    lock_.Reset(open((dir_ + platform::kFilterLockFileName).c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    flock(lock_.Get(), LOCK_EX);
    const std::string pid = std::to_string(getpid());
    [[maybe_unused]] ssize_t n = write(lock_.Get(), pid.data(), pid.size());
    std::string error;
    // The socket is listening before the thread starts, so a client can connect as soon as the
    // constructor returns.
    listen_.Reset(platform::ListenSeqPacket(dir_ + std::string(kPortName), 0600, 8, &error));
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeFilterPort() {
    // Loop checks stop_ between polls that time out after 20 ms, so the join waits about one poll
    // period plus any message being handled.
    stop_ = true;
    thread_.join();
  }

  // Answers to commands; the default takes everything and reports version 0x130.
  std::function<void(uint32_t code, uint32_t* returned, uint32_t* result)> on_command =
      [](uint32_t code, uint32_t* returned, uint32_t* result) {
        *returned = 4;
        *result = code == CmdGetVersion ? kDriverVersion : kStatusSuccess;
      };

  // Sends `payload` as a request envelope once a read is posted (waits up to 5 s).
  bool SendRaw(const void* payload, size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Needs a posted read and a live request connection; after 5 s it gives up and sends nothing.
    if (!changed_.wait_for(lock, std::chrono::seconds(5),
                           [&] { return credits_ > 0 && service_ >= 0; })) {
      return false;
    }
    // Each request uses up one posted read, since requests are sent only against reads.
    --credits_;
    // The envelope is a 4-byte kind, a 4-byte payload length and then the payload; a 100-byte
    // payload becomes a 108-byte message.
    std::vector<uint8_t> message(8 + size);
    const uint32_t header[2] = {static_cast<uint32_t>(EnvelopeKind::kMessage),
                                static_cast<uint32_t>(size)};
    std::memcpy(message.data(), header, 8);
    std::memcpy(message.data() + 8, payload, size);
    return platform::SendMessage(service_, message.data(), message.size(), 1000) == 0;
  }
  bool Send(const ScanRequestMessage& message) { return SendRaw(&message, sizeof(message)); }

  // Waits for `count` replies in all (up to 5 s) and returns those received.
  std::vector<ScanReplyMessage> Replies(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns whatever has arrived even if fewer than `count` came within 5 s; replies pile up
    // over the object's life, so `count` is a running total.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return replies_.size() >= count; });
    return replies_;
  }
  int Credits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return credits_;
  }
  // Waits up to 5 s for `credits` posted reads.
  bool WaitCredits(int credits) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for exactly `credits` reads, not at least that many.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return credits_ == credits; });
  }
  std::vector<uint32_t> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // Ends the request connection, as a filter that goes away does.
  void DropService() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only shuts the socket down; Loop then reads the end of the connection, closes it and resets
    // service_.
    if (service_ >= 0) shutdown(service_, SHUT_RDWR);
  }
  bool unloaded() const { return unloaded_; }
  // Status the filter answers an unload with (0: it goes).
  std::atomic<uint32_t> unload_status{0};
  // The number of request connections made so far.
  int service_connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_connections_;
  }

 private:
  // Slot 0 of each poll set is the listening socket; the rest are the accepted connections in
  // order.
  void Loop() {
    std::vector<int> connections;
    uint8_t buffer[platform::kFilterReceiveBufferSize];
    while (!stop_) {
      std::vector<pollfd> fds;
      fds.push_back({listen_.Get(), POLLIN, 0});
      for (int fd : connections) fds.push_back({fd, POLLIN, 0});
      // The 20 ms timeout lets stop_ be seen even when no traffic arrives.
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = platform::AcceptSeqPacket(listen_.Get());
        if (fd >= 0) connections.push_back(fd);
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const int fd = fds[i].fd;
        const long n = platform::ReceiveMessage(fd, buffer, sizeof(buffer), 0);
        // End of connection, or a failed read other than EAGAIN, drops the connection; closing
        // under mutex_ keeps SendRaw from using service_ while it goes.
        if (n <= 0) {
          if (n < 0 && errno == EAGAIN) continue;
          std::lock_guard<std::mutex> lock(mutex_);
          if (fd == service_) service_ = -1;
          close(fd);
          connections.erase(std::find(connections.begin(), connections.end(), fd));
          // The connection list changed, so this pass ends; sockets that are still ready come back
          // on the next poll.
          break;
        }
        Handle(fd, buffer, static_cast<size_t>(n));
      }
    }
    for (int fd : connections) close(fd);
  }

  // `values` goes out as 32-bit words after a header of kind and byte length, so {returned,
  // result} makes an 8-byte payload in a 16-byte message.
  void SendValues(int fd, EnvelopeKind kind, std::vector<uint32_t> values) {
    std::vector<uint32_t> message = {static_cast<uint32_t>(kind),
                                     static_cast<uint32_t>(values.size() * 4)};
    message.insert(message.end(), values.begin(), values.end());
    platform::SendMessage(fd, message.data(), message.size() * 4, 1000);
  }

  // Runs on the loop thread with one whole message and holds mutex_ throughout, including during
  // on_command and any answer it sends.
  void Handle(int fd, const uint8_t* data, size_t size) {
    uint32_t kind, length;
    std::memcpy(&kind, data, 4);
    std::memcpy(&length, data + 4, 4);
    const uint8_t* payload = data + 8;
    // The first payload word, or 0 when the payload is shorter than 4 bytes; for a hello it
    // carries the role.
    uint32_t value = 0;
    if (length >= 4) std::memcpy(&value, payload, 4);
    std::unique_lock<std::mutex> lock(mutex_);
    switch (static_cast<EnvelopeKind>(kind)) {
      case EnvelopeKind::kHello:
        // A new service hello replaces any earlier request connection, which starts with no
        // credits.
        if (value == static_cast<uint32_t>(PortRole::kService)) {
          service_ = fd;
          credits_ = 0;
          ++service_connections_;
        }
        // Every hello is answered with status 0, including those of control connections.
        SendValues(fd, EnvelopeKind::kHelloResult, {0});
        break;
      case EnvelopeKind::kPostRead:
        ++credits_;
        break;
      case EnvelopeKind::kReply:
      case EnvelopeKind::kReplyAndRead: {
        // A ReplyAndRead carries the posted read's buffer size before the reply.
        const size_t skip = kind == static_cast<uint32_t>(EnvelopeKind::kReplyAndRead) ? 4 : 0;
        if (length < skip) break;
        ScanReplyMessage reply{};
        // Copies at most one reply's size into a zeroed reply, so a short reply leaves its tail at
        // zero.
        std::memcpy(&reply, payload + skip, std::min<size_t>(length - skip, sizeof(reply)));
        replies_.push_back(reply);
        // A ReplyAndRead also posts the next read.
        if (skip != 0) ++credits_;
        break;
      }
      case EnvelopeKind::kCommand: {
        uint32_t code;
        // The command code sits 8 bytes into the payload, after two leading words.
        std::memcpy(&code, payload + 4 + 4, 4);
        commands_.push_back(code);
        uint32_t returned = 0, result = 0;
        on_command(code, &returned, &result);
        SendValues(fd, EnvelopeKind::kCommandResult, {returned, result});
        break;
      }
      case EnvelopeKind::kUnload:
        SendValues(fd, EnvelopeKind::kUnloadResult, {unload_status});
        // Only an accepted unload drops the lock and marks the filter gone; any other status keeps
        // both.
        if (unload_status == 0) {
          unloaded_ = true;
          lock_.Reset();
        }
        break;
      default:
        break;
    }
    (void)size;
    // Wakes every waiter after each message, whatever its kind.
    changed_.notify_all();
  }

  std::string dir_;
  platform::UniqueFd lock_;
  platform::UniqueFd listen_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> unloaded_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  // -1 while no request connection is open.
  int service_ = -1;
  // Posted reads that SendRaw has not used yet.
  int credits_ = 0;
  int service_connections_ = 0;
  // Kept for the object's whole life; Replies returns copies.
  std::vector<ScanReplyMessage> replies_;
  std::vector<uint32_t> commands_;
};

// A request message as the filter sends it.
inline ScanRequestMessage MakeRequest(uint64_t message_id, uint32_t group, uint32_t pid = 1234) {
  // Zero-initialised, so unset fields and the rest of the path buffer are 0.
  ScanRequestMessage message{};
  message.header.reply_length = kScanReplyMessageSize;
  message.header.message_id = message_id;
  message.request.size = kScanRequestSize;
  message.request.flags = FlagRequest;
  // The request id is the low 32 bits of message_id.
  message.request.id = static_cast<uint32_t>(message_id);
  message.request.event_type = EventFile;
  message.request.group_id = group;
  message.request.process_id = pid;
  const std::u16string path = u"/srv/secret/a.txt";
  // path_length counts UTF-16 units: 17 for this path, copied as 34 bytes.
  std::memcpy(message.request.path, path.data(), path.size() * 2);
  message.request.path_length = static_cast<uint16_t>(path.size());
  return message;
}

// Keeps the error texts the scanner logs, and its event log entries as
// "kind checked-file program" lines.
class RecordingLogWriter : public CLogWriter {
 public:
  // Each entry joins the kind, the checked file and the program with single spaces; the second
  // argument is ignored.
  void Log(std::string_view kind, std::string_view, const CWorkspaceAccess& details) override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::string(kind) + " " + details.GetString(kLogKeyCheckFile) + " " +
                       details.GetString(kLogKeyProcessFile));
  }
  // Events are dropped.
  void ReportEvent(uint32_t, std::string_view, int) override {}
  void ErrorLog(std::string_view text, std::string_view, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(text);
  }
  // Returns a copy under the lock, since scanner threads may log while the test reads.
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
  std::vector<std::string> errors_;
};

}  // namespace tolvan::testing
