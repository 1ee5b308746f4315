// LogDeleteRoute: which way "削除" empties the event log, and what the person is told when
// it cannot. The service's own log is emptied by the service (DeleteLog): its writer keeps
// the file, the rotation and the loss count consistent, and an administrator who is not
// root may do it, while the setting folder is root's. A log no service writes (a setting
// folder of one's own, a test's) or a log whose service does not run is deleted by the
// editor itself, with the system's reason for each file that stays.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {
class CServiceControl;
}

namespace tolvan::logview {

enum class LogDeleteWay { kDirect, kService };

// The service when it writes this log and answers now; otherwise the editor itself.
LogDeleteWay ChooseLogDeleteWay(bool log_is_services, bool service_reachable);

// Texts under "ログ削除エラー".
// The editor's own deletion failed: kDeleteErrorText, then one line per file.
std::string DirectDeleteErrorText(std::string_view reasons);
// DeleteLog failed with the client's `text` and the reply's `code`: a refusal is the
// client's "サービスはアクセスを拒否しました" alone; the service's reason follows
// kDeleteErrorText. Empty when the service went away before it could be asked, so the
// editor deletes the log itself.
std::string ServiceDeleteErrorText(std::string_view text, int code);

class LogDeleteRoute {
 public:
  // `service` null: no service writes `log_file`. It must outlive the route.
  LogDeleteRoute(std::string log_file, CServiceControl* service)
      : log_file_(std::move(log_file)), service_(service) {}

  // Empties the log the chosen way. 0, or -1 with `error` holding the whole text to show
  // under "ログ削除エラー".
  int Delete(std::string* error);
  // The way the last Delete took (the service's failure that let the editor delete the
  // log itself counts as kDirect).
  LogDeleteWay last_way() const { return last_way_; }

 private:
  int DeleteDirectly(std::string* error);

  std::string log_file_;
  CServiceControl* service_;
  LogDeleteWay last_way_ = LogDeleteWay::kDirect;
};

}  // namespace tolvan::logview
