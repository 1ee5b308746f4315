// SettingUpdateListener: the editor's handler of the service's broadcasts. It runs on the
// client's listener thread, so it only hands "UpdateSettingBroadcast" on to `post`, which
// queues the reaction (CSettingManager::OnUpdateSettingBroadcast) for the main thread.
#pragma once

#include <functional>

#include "tray/client/service_control.h"

namespace tolvan {

class SettingUpdateListener : public CServiceMessageHandler {
 public:
  explicit SettingUpdateListener(std::function<void()> post) : post_(std::move(post)) {}
  void OnServiceMessage(const CCommandPacket& packet) override;
  void OnServiceConnected() override {}
  void OnServiceDisconnected() override {}

 private:
  std::function<void()> post_;
};

}  // namespace tolvan
