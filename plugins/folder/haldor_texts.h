// Every text Haldor shows or writes into a rule, written once.
#pragma once

#include <string_view>

namespace tolvan::haldor {

// Rule texts; %s is the folder's display name.
inline constexpr std::string_view kProtectTitle = "保護フォルダ \"%s\"";
// Like the title, it takes the folder name for %s.
inline constexpr std::string_view kProtectInfo = "フォルダ \"%s\" 内のファイルを全て保護します。";
inline constexpr std::string_view kIsolateTitle = "隔離フォルダ \"%s\"";
// No %s: the isolating rule's description never names the folder.
inline constexpr std::string_view kIsolateInfo = "特別に重要なデータを保護します。";

// The path dialog.
inline constexpr std::string_view kPathDialogTitle = "フォルダの選択 - 保護フォルダの作成";
// The "\r\n" line ends are turned into "\n" by Text() in haldor_dialogs.cpp before a label shows
// them.
inline constexpr std::string_view kPathDialogText =
    "フォルダを保護するためのルールを作成します。\r\nフォルダ内の全てのファイルが保護されます。"
    "\r\n\r\n「参照」をクリックして、保護したいフォルダを選択してください。";
// The leading "%B" is a caption marker. ApplyCaptionMarkers strips it and draws the label bold,
// and the test expects the label without it.
inline constexpr std::string_view kPathCaption = "%B保護するフォルダのパス:";
inline constexpr std::string_view kBrowseButton = "参照...";
inline constexpr std::string_view kCancelButton = "キャンセル";
inline constexpr std::string_view kBrowsePrompt = "保護するフォルダを選択してください";
inline constexpr std::string_view kBrowseTitle = "Selecct Folder...";

// The path checks (message boxes titled kBadPathTitle).
inline constexpr std::string_view kBadPathTitle = "パスが異常です";
// Shown under kBadPathTitle when OK is pressed with an empty path field.
inline constexpr std::string_view kEmptyPath = "パスを指定してください。";
inline constexpr std::string_view kNetworkPath = "ネットワークパスは指定できません。";
// Ends in a question, so it suits the OK/Cancel box of MessageBoxPrompter::Confirm, where Cancel
// is the default.
inline constexpr std::string_view kMissingFolder =
    "指定されたパスは存在しないか、フォルダではありません。\r\n"
    "このパスで保護フォルダを作成してよろしいですか？";
inline constexpr std::string_view kSystemFolder =
    "指定されたパスは、システムパスです。\r\n"
    "システムパスを保護フォルダに指定すると、システムが不安定になる可能性があります。\r\n\r\n"
    "このパスで保護フォルダを作成してよろしいですか？";

// The information dialog.
inline constexpr std::string_view kInfoDialogTitle = "情報の設定 - 保護フォルダの作成";
inline constexpr std::string_view kInfoDialogText =
    "ルールの名前と説明を変更することができます。\r\n"
    "特に必要が無ければ、変更しなくても問題ありません。\r\n\r\n"
    "変更する場合は、下記のテキストボックスへ入力してください。";
// Both captions carry the "%B" marker, so they are drawn bold.
inline constexpr std::string_view kNameCaption = "%Bルール名:";
inline constexpr std::string_view kInfoCaption = "%B説明:";
// Shown by CSetInfoDialog::accept with an empty title and an OK button only.
inline constexpr std::string_view kNameMissing = "名前を入力してください";

}  // namespace tolvan::haldor
