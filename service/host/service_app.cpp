#include "service/host/service_app.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/protected_folder.h"
#include "platform/supervisor.h"
#include "service/host/service_log.h"
#include "service/host/service_units.h"
#include "service/host/stale_save_sweep.h"
#include "service/log/log_record.h"

namespace tolvan {

namespace {


// Under systemd a manual "systemctl stop" is refused outright while unload protection is
// on, as the service manager refuses a stop the service does not accept; the drop-in lives
// in the runtime unit folder and is gone after a reboot.
std::string ProtectDropInFolder() {
  return "/run/systemd/system/" + std::string(kServiceName) + ".service.d/";
}

bool StartedBySystemd() {
  const char* socket_name = std::getenv("NOTIFY_SOCKET");
  return socket_name != nullptr && socket_name[0] != '\0' && platform::SystemdRunning();
}

}  // namespace

sigset_t BlockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  return stops;
}

CSelvadinServiceApp::CSelvadinServiceApp(std::string setting_folder, std::string runtime_folder,
                                         bool echo)
    : setting_folder_(std::move(setting_folder)),
      runtime_folder_(std::move(runtime_folder)),
      notices_(OpenServiceSystemLog(echo)),
      authority_(std::make_unique<PeerAuthority>(&groups_, std::string(kDefaultAdminGroup))),
      log_(OpenServiceSystemLog(echo), setting_folder_ + std::string(kLogFileName),
           LogFileLimitsFromEnvironment()),
      rules_(&log_, setting_folder_ + std::string(kSettingFileName)),
      scanner_(&rules_, &log_, ServiceFilterLinkOptions(), nullptr, &alerts_),
      // The scanner has written the failure's text, module and line to the log already.
      lifecycle_(&scanner_, &ui_, [this](const std::string& error) {
        Notice("Scanner Start Error: " + error);
      }),
      filter_notices_(&log_, NoticeListenerOptions{ServiceFilterLinkOptions().runtime_dir}) {
  lifecycle_.SetStopAcceptedObserver([this](bool accepted) { ApplyStopAccepted(accepted); });
}

CSelvadinServiceApp::~CSelvadinServiceApp() {
  filter_notices_.Stop();
  ui_.Stop();
}

void CSelvadinServiceApp::Notice(std::string_view text) {
  notices_->Write(platform::SystemLogSeverity::kInformation, text);
}

void CSelvadinServiceApp::LoadRules() {
  for (const std::string& name : SweepStaleSaves(setting_folder_, kSettingFileName)) {
    Notice("removed " + setting_folder_ + name + ", left by a save that did not finish");
  }
  // A failure is in the log already (the rule file manager writes it there).
  rules_.Load();
}

int CSelvadinServiceApp::PrepareFolders(std::string* error) {
  if (platform::EnsureProtectedFolder(runtime_folder_, 0755, error) != 0 ||
      platform::EnsureProtectedFolder(setting_folder_, 0755, error) != 0) {
    return -1;
  }
  return 0;
}

void CSelvadinServiceApp::SetAdminGroup(const std::string& group) {
  authority_ = std::make_unique<PeerAuthority>(&groups_, group);
}

int CSelvadinServiceApp::StartUi() {
  std::string error;
  // Checked again here: the folders are used from now on, whoever called first.
  if (PrepareFolders(&error) != 0) {
    log_.ErrorLog(error, __FILE__, __LINE__);
    return -1;
  }
  ui_.SetAuthority(authority_.get());
  ui_.SetLogEraser(&log_eraser_);
  gid_t admins = 0;
  Notice("administrators: root and the members of group \"" + authority_->AdminGroup() + "\"" +
         (groups_.GroupId(authority_->AdminGroup(), &admins) ? "" : " (no such group: root only)"));
  UiLogSinks sinks;
  sinks.error = [this](std::string_view text, const char* file, int line) {
    log_.ErrorLog(text, file, line);
  };
  sinks.audit = [this](const std::string& text) { Notice(text); };
  sinks.notice = [this](const std::string& text) { Notice(text); };
  return ui_.Start(runtime_folder_, &rules_, &lifecycle_, &alerts_, sinks);
}

int CSelvadinServiceApp::StartScanner() {
  if (lifecycle_.RestartScanner() != 0) return -1;
  Notice(std::string("scanner started; stop ") +
               (lifecycle_.StopAccepted() ? "accepted" : "refused while unload protection is on"));
  return 0;
}

int CSelvadinServiceApp::OnStart() {
  if (StartUi() != 0) {
    log_.ReportEvent(kEventStartError, kEventTextUIManagerStartError, 1);
    return -1;
  }
  Notice("serving the user interfaces in " + runtime_folder_);
  filter_notices_.Start();
  if (StartScanner() != 0) {
    log_.ReportEvent(kEventStartError, kEventTextScannerStartError, 1);
  }
  log_.ReportEvent(kEventServiceStarted, kEventTextServiceStarted, 0);
  return 0;
}

void CSelvadinServiceApp::OnStop() {
  filter_notices_.Stop();
  lifecycle_.StopScanner();
  ui_.Stop();
  log_.ReportEvent(kEventServiceStopped, kEventTextServiceStopped, 0);
}

void CSelvadinServiceApp::ApplyStopAccepted(bool accepted) {
  Notice(std::string("EnableStopService : ") + (accepted ? "1" : "0"));
  if (!StartedBySystemd()) return;
  std::string folder = ProtectDropInFolder();
  std::string file = folder + "50-unload-protect.conf";
  std::string error;
  if (accepted) {
    if (unlink(file.c_str()) != 0 && errno == ENOENT) return;
  } else if (platform::EnsureFolder(folder, 0755, &error) != 0 ||
             platform::WriteFileAtomically(file, "[Unit]\nRefuseManualStop=yes\n", &error) != 0) {
    Notice("cannot tell systemd to refuse stops: " + error);
    return;
  }
  platform::RunCommand({"systemctl", "daemon-reload"});
}

// What systemctl status shows beside the unit: whether protection runs, and when it does
// not, the reason (a damaged or missing setting names its file and line).
std::string CSelvadinServiceApp::SupervisorStatus() {
  if (lifecycle_.IsScannerRunning()) return "serving; protection is on";
  std::string reason = rules_.GetLastError();
  if (reason.empty()) reason = "the scanner did not start (see the log)";
  std::string status = "serving; protection is OFF: " + reason;
  for (char& c : status) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return status;
}

int CSelvadinServiceApp::RunService() {
  sigset_t stops = BlockStopSignals();
  platform::UniqueFd signals(signalfd(-1, &stops, SFD_CLOEXEC));
  if (!signals.Valid()) {
    log_.ErrorLog("cannot receive stop signals", __FILE__, __LINE__);
    return 1;
  }
  if (OnStart() != 0) return 1;
  platform::NotifySupervisor("READY=1\nSTATUS=" + SupervisorStatus());
  for (;;) {
    signalfd_siginfo info{};
    ssize_t n = read(signals.Get(), &info, sizeof(info));
    if (n != static_cast<ssize_t>(sizeof(info))) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (info.ssi_signo == SIGHUP) continue;
    std::string sender = "signal " + std::to_string(info.ssi_signo) + " from pid " +
                         std::to_string(info.ssi_pid) + ", uid " + std::to_string(info.ssi_uid);
    if (lifecycle_.StopAccepted()) {
      Notice("stopping on " + sender);
      break;
    }
    if (platform::ShutdownInProgress()) {
      Notice("stopping for the system shutdown on " + sender);
      break;
    }
    Notice("stop refused while unload protection is on: " + sender);
  }
  platform::NotifySupervisor("STOPPING=1");
  OnStop();
  return 0;
}

int CSelvadinServiceApp::RunDebug(std::istream& in, std::ostream& out) {
  if (StartUi() != 0) {
    out << "TolvanService: " << kEventTextUIManagerStartError << "\n";
    return 1;
  }
  out << "TolvanService debug mode; channels in " << runtime_folder_ << "\n";
  for (;;) {
    out << "\n  1  Start Scanner\n  2  AddService\n  3  DelService\n  q  閉じる\n> " << std::flush;
    std::string line;
    if (!std::getline(in, line)) break;
    if (line == "1") {
      if (StartScanner() != 0) out << "Error!!\n";
    } else if (line == "2") {
      std::vector<std::string> messages;
      std::string error;
      int result = InstallService(runtime_folder_, false, DefaultUnitPlaces(), &messages, &error);
      for (const std::string& m : messages) out << m << "\n";
      out << (result == 0 ? "サービスを追加しました" : "サービス追加に失敗しました: " + error) << "\n";
    } else if (line == "3") {
      std::vector<std::string> messages;
      std::string error;
      UninstallService(DefaultUnitPlaces(), &messages, &error);
      for (const std::string& m : messages) out << m << "\n";
    } else if (line == "q" || line == "Q") {
      break;
    }
  }
  lifecycle_.StopScanner();
  ui_.Stop();
  return 0;
}

}  // namespace tolvan
