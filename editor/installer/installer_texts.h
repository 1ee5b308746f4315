// The installer's own texts and titles, byte for byte as the administrator sees them.
#pragma once

#include <string_view>

namespace tolvan {

inline constexpr std::string_view kSwitchInstall = "/Install";
inline constexpr std::string_view kSwitchUninstall = "/Uninstall";

inline constexpr std::string_view kTitleInstall = "Tolvan - インストール";
inline constexpr std::string_view kTitleUninstall = "Tolvan - アンインストール";
inline constexpr std::string_view kTitleInitRules = "Tolvan - 保護ルールの初期化";
inline constexpr std::string_view kTitleDeleteRules = "Tolvan - 保護ルールの削除";

inline constexpr std::string_view kTextAlreadyInstalled = "Tolvan は、すでにインストールされています";
inline constexpr std::string_view kTextServiceDeleteFailed =
    "システムサービスの削除に失敗しました。\r\nコンピュータを再起動し、もう一度操作を行ってください。";
inline constexpr std::string_view kTextDriverDeleteFailed =
    "デバイスドライバの削除に失敗しました。\r\nコンピュータを再起動し、もう一度操作を行ってください。";
inline constexpr std::string_view kTextDriverInstallFailed = "デバイスドライバのインストールに失敗しました";
inline constexpr std::string_view kTextServiceInstallFailed = "システムサービスのインストールに失敗しました";
inline constexpr std::string_view kTextServiceStartFailed = "システムサービスの開始に失敗しました";
inline constexpr std::string_view kTextCancelled = "中断しました";
inline constexpr std::string_view kTextReuseRules =
    "前回インストール時のルールが残っています。\r\nそのまま利用しますか？";
inline constexpr std::string_view kTextStopProtection = "現在保護中です、保護を停止してもよろしいですか？";
inline constexpr std::string_view kTextDeleteRules = "保護ルールを削除しますか？";
// Our own: the settings could not be saved at install (the setting manager has said why).
inline constexpr std::string_view kTextSettingNotSaved = "設定ファイルを保存できませんでした。";

// Started as another user than root.
inline constexpr std::string_view kTextNeedsRoot =
    "Installing or uninstalling Tolvan needs root: run it with sudo (or pkexec).";

}  // namespace tolvan
