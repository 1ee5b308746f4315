// The log viewer's fixed texts, columns, button numbers and sizes, written once.
#pragma once

#include <array>
#include <string_view>

namespace tolvan::logview {

inline constexpr int kPageSize = 50;
// The reader walks back from the end of the file in steps of this many bytes.
inline constexpr size_t kReadStep = 2048;
// One entry may grow the buffer to this size; a region without any entry start beyond
// it is passed over as damage, so a file of garbage cannot take all memory.
inline constexpr size_t kMaxEntryBytes = 32u << 20;

// printf form: first and last entry number of the page.
inline constexpr std::string_view kPageHeader = "%d - %d 件目を表示中";

inline constexpr std::array<std::string_view, 7> kColumns = {
    "発生日時", "イベント", "プログラム名", "ファイル／レジストリ名", "保護ルール",
    "プログラム パス", "ファイル／レジストリ パス"};
inline constexpr std::array<int, 7> kColumnWidths = {140, 250, 150, 150, 220, 500, 500};
inline constexpr std::string_view kSystemErrorRule = "<システムエラー>";

// Buttons, left to right, with their numbers.
inline constexpr int kButtonRefresh = 128;
inline constexpr int kButtonPrevious = 130;
inline constexpr int kButtonNext = 129;
inline constexpr int kButtonDelete = 131;
inline constexpr std::string_view kRefresh = "更新";
inline constexpr std::string_view kPrevious = "前へ";
inline constexpr std::string_view kNext = "次へ";
inline constexpr std::string_view kDelete = "削除";

inline constexpr std::string_view kDeleteAskTitle = "全てのログを削除";
inline constexpr std::string_view kDeleteAskText = "全てのログを削除してよろしいですか？";
inline constexpr std::string_view kReadErrorTitle = "ログ読み込みエラー";
inline constexpr std::string_view kDeleteErrorTitle = "ログ削除エラー";
inline constexpr std::string_view kReadErrorText = "ログファイルを読み込めませんでした。\r\n";
inline constexpr std::string_view kDeleteErrorText = "ログファイルを削除できませんでした。\r\n";

}  // namespace tolvan::logview
