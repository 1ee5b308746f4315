// StandInScanner: takes the scanner's place in the service until the real scanner with its
// driver link is built in. It behaves as the scanner does towards the host and the user
// interfaces: it reads the setting at every start and refuses to start without a protection
// rule, takes the unload protection from GlobalOption, and sends "ServiceStart",
// "ServiceRestart" and "ServiceStop". It protects nothing.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "service/host/protection_scanner.h"
#include "service/ui/service_parts.h"

namespace tolvan {

inline constexpr std::string_view kSettingLoadFailedText = "設定のロードに失敗しました";
inline constexpr std::string_view kNoProtectRuleText = "保護ルールが設定されていません";

class StandInScanner : public ProtectionScanner {
 public:
  explicit StandInScanner(SettingStore* settings) : settings_(settings) {}

  int Open(CUIBroadcastAccess* broadcast, std::string* error) override;
  void Close() override;
  bool IsOpen() const override { return open_.load(); }
  bool UnloadProtect() const override { return unload_protect_.load(); }

 private:
  SettingStore* settings_;
  CUIBroadcastAccess* broadcast_ = nullptr;
  std::atomic<bool> open_{false};
  std::atomic<bool> unload_protect_{false};
};

}  // namespace tolvan
