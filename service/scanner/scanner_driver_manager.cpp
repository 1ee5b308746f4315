#include "service/scanner/scanner_driver_manager.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "driver/core/port_messages.h"
#include "platform/filter_launcher.h"
#include "platform/folders.h"
#include "platform/supervisor.h"
#include "service/scanner/scanner_exception.h"

namespace tolvan {

FilterLinkOptions DefaultFilterLinkOptions() {
  FilterLinkOptions options;
  options.program = platform::ProgramFolder() + "TolvanFilter";
  options.runtime_dir = platform::RuntimeFolder();
  const char* invocation = std::getenv("INVOCATION_ID");
  if (invocation != nullptr && invocation[0] != '\0' && platform::SystemdRunning()) {
    options.start_unit = "Orvantis_TolvanFilter.service";
  }
  return options;
}

CScannerDriverManager::CScannerDriverManager(FilterLinkOptions options)
    : options_(std::move(options)) {}

CScannerDriverManager::~CScannerDriverManager() {
  requests_.Shutdown();
  CloseHandles();
}

std::string CScannerDriverManager::PortPath() const {
  return options_.runtime_dir + std::string(kPortName);
}

void CScannerDriverManager::Start(int completion_threads, int reads) {
  if (LoadDriver() != 0) {
    throw CScannerException(kTextDriverLoadFailed, kModuleDriverManager, __LINE__);
  }
  if (ConnectPort(completion_threads, reads) != 0) {
    throw CScannerException(kTextDriverConnectFailed, kModuleDriverManager, __LINE__);
  }
}

int CScannerDriverManager::LoadDriver() {
  if (loaded_) {
    error_ = "the filter is loaded already";
    return -1;
  }
  if (platform::FilterLockHolder(options_.runtime_dir) == 0) {
    // The filter takes its lock and port in the runtime folder its environment names: the
    // one this link waits on.
    const std::vector<std::string> environment = {std::string(platform::kRuntimeDirEnv) + "=" +
                                                  options_.runtime_dir};
    if (!options_.start_unit.empty()) {
      if (platform::RunCommand({"systemctl", "start", "--no-block", options_.start_unit}) != 0) {
        error_ = "systemctl start " + options_.start_unit + " failed";
        return -1;
      }
    } else if (platform::StartDetached(options_.program, options_.arguments, environment,
                                       &error_) != 0) {
      return -1;
    }
    if (!platform::WaitForFilterLock(options_.runtime_dir, true, options_.start_timeout_ms)) {
      error_ = options_.program + " started but did not take its lock in " +
               options_.runtime_dir;
      return -1;
    }
  }
  loaded_ = true;
  return 0;
}

int CScannerDriverManager::ConnectPort(int /*completion_threads*/, int reads) {
  // On this platform the receivers wait on the request connection themselves; the number
  // of threads that may take requests at once is the number of receivers.
  if (requests_.connected()) {
    error_ = "the port is connected already";
    return -1;
  }
  if (requests_.Connect(PortPath(), PortRole::kService,
                        options_.start_timeout_ms, &error_) != 0) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(control_mutex_);
    if (control_.Connect(PortPath(), PortRole::kControl,
                         options_.start_timeout_ms, &error_) != 0) {
      requests_.Close();
      return -1;
    }
  }
  filter_process_ = platform::PeerProcess::Of(requests_.descriptor());
  for (int i = 0; i < reads; ++i) {
    if (requests_.PostRead() != 0) {
      error_ = PortPath() + ": cannot post read " + std::to_string(i + 1);
      CloseHandles();
      return -1;
    }
  }
  return 0;
}

std::unique_ptr<CScannerDriverRequestReceiver> CScannerDriverManager::CreateReceiver() {
  if (!requests_.connected()) return nullptr;
  return std::make_unique<CScannerDriverRequestReceiver>(&requests_);
}

void CScannerDriverManager::ShutdownPort() { requests_.Shutdown(); }

void CScannerDriverManager::CloseHandles() {
  requests_.Close();
  std::lock_guard<std::mutex> lock(control_mutex_);
  control_.Close();
}

int CScannerDriverManager::Unload() {
  requests_.Shutdown();
  requests_.Close();
  if (!loaded_) {
    CloseHandles();
    return 0;
  }
  loaded_ = false;
  std::lock_guard<std::mutex> lock(control_mutex_);
  // The request connection is gone; a control connection of its own asks for the unload
  // (a fresh one when the link was never connected or has been closed).
  if (!control_.connected() &&
      control_.Connect(PortPath(), PortRole::kControl, 1000, &error_) != 0) {
    return -1;
  }
  // The filter learns of the closed request connection on its own loop; an unload that
  // overtakes that news is refused, so a refusal is asked again for a short while.
  uint32_t status = 0;
  int sent = -1;
  for (int attempt = 0; attempt < 50; ++attempt) {
    sent = control_.Unload(false, &status, options_.command_timeout_ms);
    if (sent != 0 || status == kStatusSuccess) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  control_.Close();
  if (sent != 0) {
    error_ = PortPath() + ": the filter did not answer the unload request";
    return -1;
  }
  if (status != kStatusSuccess) {
    char text[64];
    std::snprintf(text, sizeof(text), ": the filter refused to unload (0x%08X)", status);
    error_ = PortPath() + text;
    return -1;
  }
  if (!platform::WaitForFilterLock(options_.runtime_dir, false, options_.start_timeout_ms)) {
    error_ = options_.program + " agreed to unload but still runs";
    return -1;
  }
  return 0;
}

int CScannerDriverManager::SendCommand(const DriverCommand& command, DriverCommandAnswer* answer) {
  std::lock_guard<std::mutex> lock(control_mutex_);
  if (!control_.connected()) return -1;
  // The answer buffer starts zeroed: a short answer leaves zeros, never stale bytes.
  answer->returned_bytes = 0;
  answer->result = 0;
  return control_.Command(command, kCommandResultSize, &answer->returned_bytes, &answer->result,
                          options_.command_timeout_ms);
}

}  // namespace tolvan
