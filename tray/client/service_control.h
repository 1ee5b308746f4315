// CServiceControl: what the tray, the editor and TolvanCtl can ask of the protection
// service, and CServiceMessageHandler, through which they hear its broadcasts. Commands that
// fail throw CServiceControlException carrying the text a user interface shows.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class CCommandPacket;
class CWorkspaceAccess;

inline constexpr std::string_view kTextNotConnected = "サービスへ接続していません";
inline constexpr std::string_view kTextServiceStopped = "サービスが停止中です";
inline constexpr std::string_view kTextAccessRefused = "サービスはアクセスを拒否しました";

// GetStatus results.
inline constexpr int kStatusProtecting = 0;
inline constexpr int kStatusNotProtecting = 10;
inline constexpr int kStatusUnreachable = -1;

class CServiceControlException : public std::exception {
 public:
  // `code`: the ErrorCode of the service's reply, 0 when there was no error reply.
  explicit CServiceControlException(std::string_view text, int code = 0)
      : text_(text), code_(code) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& GetText() const { return text_; }
  int GetCode() const { return code_; }

 private:
  std::string text_;
  int code_;
};

class CServiceMessageHandler {
 public:
  // A broadcast; the packet lives only during the call.
  virtual void OnServiceMessage(const CCommandPacket& packet) = 0;
  virtual void OnServiceConnected() = 0;
  virtual void OnServiceDisconnected() = 0;
  virtual ~CServiceMessageHandler() = default;
};

class CServiceControl {
 public:
  // Starts listening for broadcasts; 0 (also when already connected) or -1. Success does
  // not mean the service is there.
  virtual int Connect() = 0;
  virtual void Disconnect() = 0;
  virtual int IsConnected() = 0;
  // Non-zero while the broadcast channel to the service is open.
  virtual int IsServiceReachable() = 0;
  // kStatusProtecting, kStatusNotProtecting or kStatusUnreachable; never throws.
  virtual int GetStatus() = 0;
  virtual void Restart() = 0;
  virtual void Stop() = 0;
  // The reply's Attached section (holding the node Setting) is copied into `target`.
  virtual void GetSetting(CWorkspaceAccess& target) = 0;
  // Sends a copy of `source` (which holds the node Setting) as the new setting; with
  // `restart` non-zero a "Restart" follows on the same connection.
  virtual void SetSetting(CWorkspaceAccess& source, int restart) = 0;
  virtual void SendAlertResponse(int alert_id, const std::string& response,
                                 const std::vector<std::string>& options) = 0;
  // Empties the service's event log (an administrator's command). A refusal throws
  // kTextAccessRefused with code 5000; a log the service could not empty throws the
  // service's reason (the file and the system's text) with code 6000.
  virtual void DeleteLog() = 0;
  // Installs the broadcast handler (deleted later when `owned`).
  virtual void SetMessageHandler(CServiceMessageHandler* handler, int owned) = 0;
  virtual void ResetMessageHandler() = 0;
  virtual ~CServiceControl() = default;
};

}  // namespace tolvan
