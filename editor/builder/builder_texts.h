// The texts the rule builder shows, written once. The plug-in's own texts (load failure,
// cancelled dialog, progress while it builds) live with the plug-in host.
#pragma once

#include <string_view>

namespace tolvan::builder {

inline constexpr std::string_view kCaptionRunning = "自動設定を実行中です...";
inline constexpr std::string_view kCaptionDefault = "処理中です...";
inline constexpr std::string_view kCancelButton = "中止";
inline constexpr std::string_view kHeadingScanFolders = "フォルダを調査しています";
inline constexpr std::string_view kHeadingFindPrograms = "プログラムを検索しています";
inline constexpr std::string_view kHeadingDone = "完了";
inline constexpr std::string_view kDetailExtension = "拡張子: .";
inline constexpr std::string_view kDetailSearching = "検索中:";
// A cancel seen by the searches (the plug-in's dialog says "中断しました。" with a stop).
inline constexpr std::string_view kTextCancelled = "中断しました";

// The progress dialog appears only when the work lasts longer than this.
inline constexpr unsigned kProgressDelayMs = 300;
// How often a shown progress looks at the done event.
inline constexpr unsigned kProgressPollMs = 100;

}  // namespace tolvan::builder
