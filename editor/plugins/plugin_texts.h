// The texts the editor shows around a rule plug-in, written once.
#pragma once

#include <string_view>

namespace tolvan::editor {

// The warning before running a plug-in whose signature does not verify (OK/Cancel,
// exclamation icon).
inline constexpr std::string_view kUnsignedPluginWarning =
    "実行しようとしている自動設定プラグインは、Orvantis が開発したものではありません。\r\n"
    "プラグインの安全性を確認することができませんでした。\r\n\r\n"
    "プラグインを実行してもよろしいですか？";
inline constexpr std::string_view kPluginLoadFailed =
    "自動設定プラグインのロード時に、内部エラーが発生しました。";
// The last error text when the plug-in gives none.
inline constexpr std::string_view kPluginStandardError =
    "自動設定プラグインの実行時にエラーが発生しました。\r\n"
    "保護対象となるソフトがインストールされていないなどの原因が考えられます。";
inline constexpr std::string_view kPluginCancelled = "中断しました。";
// The progress dialog while BuildRule runs.
inline constexpr std::string_view kPluginProgressTitle = "自動設定プラグインを実行しています";
inline constexpr std::string_view kPluginProgressText = "自動設定プラグインを実行しています....";

}  // namespace tolvan::editor
