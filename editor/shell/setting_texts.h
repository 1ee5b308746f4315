// Texts of the "その他の設定" page and its dialogs, written once.
#pragma once

#include <array>
#include <string_view>

namespace tolvan::shell {

// Title and description of one row of the page's list, both views into string literals.
struct SettingEntry {
  std::string_view title;
  std::string_view description;
};
// Row numbers of kSettingEntries that CSettingView::OnEntry switches on; they must stay in the
// array's order.
inline constexpr int kEntryExclusion = 0;
inline constexpr int kEntryBlackList = 1;
inline constexpr int kEntryUnloadProtect = 2;
inline constexpr int kEntryOnlineUpdate = 3;
// Four entries in the order of the constants above; the page pairs entry i with its icon i by
// index.
inline constexpr std::array<SettingEntry, 4> kSettingEntries = {{
    {"除外プログラムの設定",
     "監視しないプログラムを指定します。ここで指定したプログラムは、Tolvan から監視されなくなります。"},
    {"ブラックリストの設定", "保護ファイルへのアクセスを禁止するプログラムを指定します。"},
    {"Rootkit/AntiVirus Killer 対策機能の設定",
     "セキュリティソフトを無効にする機能を持つウィルス等への対策を設定します。"},
    {"オンラインアップデート", "オンラインアップデートでは、新しいテンプレートの追加などが行われます。"},
}};

inline constexpr std::string_view kExclusionTitle = "除外プログラムの設定";
// Lines are split with \r\n inside the text itself.
inline constexpr std::string_view kExclusionText =
    "全ての保護ファイルへのアクセスを許可するプログラムを設定します。\r\nここで設定されたプログラムは、Tolvan から監視されなくなります。";
inline constexpr std::string_view kBlackListTitle = "ブラックリストの設定";
inline constexpr std::string_view kBlackListText =
    "保護ファイルへのアクセスを禁止するプログラムを設定します。\r\nここで設定されたプログラムは、保護ファイルへ一切アクセスできません。";
// Column headers that ProgramListModel::headerData returns; the model test checks these exact
// texts.
inline constexpr std::string_view kColumnProgramName = "プログラム名";
inline constexpr std::string_view kColumnProgramPath = "プログラム パス";
inline constexpr std::string_view kButtonAdd = "追加";
inline constexpr std::string_view kButtonRemove = "削除";
inline constexpr std::string_view kButtonRunning = "実行中のプログラムを追加";

inline constexpr std::string_view kUnloadTitle = "Rootkit/AntiVirus Killer 対策機能の設定";
inline constexpr std::string_view kUnloadCheck = "アンロード プロテクト機能を有効にする";
inline constexpr std::string_view kUnloadExplanation =
    "%Bアンロード プロテクト機能について\r\n"
    "この機能を有効にすると、サービスが強制的に停止された場合でも、ファイルの保護は続きます。\r\n"
    "その間は、許可されたプログラムであっても保護ファイルへアクセスできなくなります。\r\n"
    "この機能は、各保護ルールのセキュリティ設定でアンロード プロテクトを有効にしたルールにだけ働きます。";

// The online update entry opens no dialog: OnEntry shows kOnlineUpdateText in an information
// prompt and returns.
inline constexpr std::string_view kOnlineUpdateTitle = "オンラインアップデート";
// The online update is not part of this version: the entry says so and changes nothing
// (programs and templates come with the system's packages).
inline constexpr std::string_view kOnlineUpdateText = "現在のバージョンでは、未実装です";

}  // namespace tolvan::shell
