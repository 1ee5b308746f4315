// A CServiceControl that records what the tray asks of it and answers as the test says:
// the status, and whether commands fail with one of the client's texts.
#pragma once

#include <string>
#include <vector>

#include "tray/client/service_control.h"

namespace tolvan::testing {

class FakeServiceControl : public CServiceControl {
 public:
  struct Answer {
    int alert_id;
    std::string response;
    std::vector<std::string> options;
  };

  int status = kStatusProtecting;
  std::string fail_with;  // non-empty: every command throws this text
  int fail_code = 0;      // with this ErrorCode
  std::vector<std::string> calls;
  std::vector<Answer> answers;
  CServiceMessageHandler* handler = nullptr;
  int connected = 0;

  int Connect() override {
    calls.push_back("Connect");
    connected = 1;
    return 0;
  }
  void Disconnect() override {
    calls.push_back("Disconnect");
    connected = 0;
  }
  int IsConnected() override { return connected; }
  int IsServiceReachable() override { return status != kStatusUnreachable; }
  int GetStatus() override {
    calls.push_back("GetStatus");
    return status;
  }
  void Restart() override { Command("Restart"); }
  void Stop() override { Command("Stop"); }
  void GetSetting(CWorkspaceAccess&) override { Command("GetSetting"); }
  void SetSetting(CWorkspaceAccess&, int) override { Command("SetSetting"); }
  void SendAlertResponse(int alert_id, const std::string& response,
                         const std::vector<std::string>& options) override {
    Command("AlertResponse");
    answers.push_back({alert_id, response, options});
  }
  void DeleteLog() override { Command("DeleteLog"); }
  void SetMessageHandler(CServiceMessageHandler* installed, int) override { handler = installed; }
  void ResetMessageHandler() override { handler = nullptr; }

 private:
  void Command(const std::string& name) {
    calls.push_back(name);
    if (!fail_with.empty()) throw CServiceControlException(fail_with, fail_code);
  }
};

}  // namespace tolvan::testing
