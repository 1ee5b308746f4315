// The texts of the rule pages, the template picker, the rule edit dialog and the
// running-program picker, written once and used from here. Line breaks are "\r\n" as the
// texts stand; the window layer turns them into what a label shows.
#pragma once

#include <string_view>

namespace tolvan::pages {

// ---- The rule page ----
inline constexpr std::string_view kCategoryLabel = "表示カテゴリー";
inline constexpr std::string_view kAllCategories = "全てのカテゴリー";
inline constexpr std::string_view kButtonAdd = "追加";
inline constexpr std::string_view kButtonEdit = "設定";
inline constexpr std::string_view kButtonDelete = "削除";
inline constexpr std::string_view kSummaryPrefix = "保護対象: ";
inline constexpr std::string_view kSummaryAllPaths = "*";
inline constexpr std::string_view kSummaryAllFiles = " (*.*)";
inline constexpr std::string_view kDeleteQuestion = "削除しますか？";
inline constexpr std::string_view kDeleteTitle = "確認";

// ---- The template picker ----
inline constexpr std::string_view kPickerTitle = "保護ルールの作成";
inline constexpr std::string_view kPickerColumnName = "保護ルール名";
inline constexpr std::string_view kPickerColumnInfo = "説明";
inline constexpr int kPickerColumnNameWidth = 250;
inline constexpr int kPickerColumnInfoWidth = 500;
inline constexpr std::string_view kNoTemplates =
    "テンプレートが見つかりません。\r\nTolvanを再インストールしてください";
inline constexpr std::string_view kErrorTitle = "エラー";
inline constexpr std::string_view kRuleAdded = "新しいルールを追加しました。";
inline constexpr std::string_view kRuleAddedTitle = "ルールの追加";
inline constexpr std::string_view kButtonClose = "閉じる";
// The standard buttons, in the language of every other text (Qt's own are English).
inline constexpr std::string_view kButtonOk = "OK";
inline constexpr std::string_view kButtonCancel = "キャンセル";
inline constexpr std::string_view kButtonHelp = "ヘルプ";

// ---- The rule edit dialog ----
inline constexpr std::string_view kEditTitle = "保護ルールの編集";
inline constexpr std::string_view kPageBasic = "基本情報";
inline constexpr std::string_view kPageAccept = "許可プログラム";
inline constexpr std::string_view kPageExclusion = "除外";
inline constexpr std::string_view kPageSecurity = "セキュリティ";

// Basic page.
inline constexpr std::string_view kBasicRuleName = "ルール名";
inline constexpr std::string_view kBasicCategory = "カテゴリー";
inline constexpr std::string_view kBasicInfo = "説明";
inline constexpr std::string_view kBasicTarget = "保護対象";
inline constexpr std::string_view kBasicExtensions = "保護拡張子";
inline constexpr std::string_view kBasicPaths = "保護パス";
inline constexpr std::string_view kUnknownCategory = "不明";
inline constexpr std::string_view kTargetFileSystem = "ファイルシステム";
inline constexpr std::string_view kTargetRegistry = "レジストリ";
inline constexpr std::string_view kAllFileTypes = "このルールは、全ての形式のファイルを保護します。";
inline constexpr std::string_view kNoExtensionForRegistry = "-";
inline constexpr std::string_view kWholeComputer = "このルールは、コンピュータ全体を保護します。";
inline constexpr std::string_view kButtonReinitialise = "ルールの初期化";
inline constexpr std::string_view kReinitialiseQuestion =
    "ルールを初期化してもよろしいですか？\r\n現在の設定内容は失われます。";
inline constexpr std::string_view kReinitialiseTitle = "ルール初期化";
inline constexpr std::string_view kReinitialised =
    "ルールを初期化しました。\r\nOKをクリックすると、編集ダイアログを閉じます。";
inline constexpr std::string_view kReinitialiseErrorTitle = "ルール初期化エラー";

// Accept page.
inline constexpr std::string_view kColumnProgramName = "プログラム名";
inline constexpr std::string_view kColumnProgramPath = "プログラム パス";
inline constexpr std::string_view kButtonAddRunning = "実行中のプログラムを追加";
// The file dialog's filters. The executable filter is applied by the execute bit, not by
// a name pattern: programs on this system carry no extension.
inline constexpr std::string_view kFilterExecutables = "実行ファイル";
inline constexpr std::string_view kFilterAllFiles = "全てのファイル (*)";

// Exclusion page.
inline constexpr std::string_view kAcceptExclusionProgramCaption = "%B除外プログラムを除外";
inline constexpr std::string_view kAcceptServiceCaption = "%Bシステムプログラムを除外";
inline constexpr std::string_view kAcceptExplorerCaption = "%Bエクスプローラを除外";
inline constexpr std::string_view kExclusionExtensions = "除外拡張子";
inline constexpr std::string_view kExclusionPaths = "除外パス";
inline constexpr std::string_view kNothingExcluded = "- 無し -";

// Security page.
inline constexpr std::string_view kDenyUnlistedCaption = "%B許可されていないアクセスは、無条件で拒否";
inline constexpr std::string_view kUnloadProtectCaption = "%Bアンロード プロテクト機能の対象にする";

// ---- The running-program picker ----
inline constexpr std::string_view kRunningTitle = "実行中のプログラムを追加";
inline constexpr std::string_view kRunningColumnName = "プログラム名";
inline constexpr std::string_view kRunningColumnPath = "プログラムパス";
inline constexpr std::string_view kRunningColumnState = "状態";
inline constexpr std::string_view kRunningColumnWindow = "表示中のウインドウ(一部)";
inline constexpr int kRunningColumnWidths[] = {150, 300, 50, 400};
inline constexpr std::string_view kShowEnded = "終了したプログラムを表示";
inline constexpr std::string_view kShowResident = "常駐プログラムを表示";
inline constexpr std::string_view kStateRunning = "実行中";
inline constexpr std::string_view kStateEnded = "終了";
inline constexpr std::string_view kProgramAdded = "プログラムを追加しました。";
inline constexpr std::string_view kProgramAlreadyAdded = "プログラムはすでに追加されています。";
inline constexpr const char* kProgramsAddedFormat = "%d 個のプログラムを追加しました。";
inline constexpr const char* kProgramsPresentFormat = "%d 個のプログラムは、すでに追加されています。";
inline constexpr std::string_view kProgramAddTitle = "プログラムの追加";
inline constexpr int kRunningRefreshMs = 1000;

}  // namespace tolvan::pages

namespace tolvan::pages {

// Our own notes in the running-program picker on what the desktop lets it see: windows
// are read from X11 (_NET_CLIENT_LIST); a Wayland session shows only its X11 programs, and
// without any X11 display only processes are listed.
inline constexpr std::string_view kWindowsFromXwayland =
    "Wayland のデスクトップでは、X11 で動作するプログラムのウインドウのみ表示されます。";
inline constexpr std::string_view kNoWindowList =
    "このデスクトップからはウインドウの一覧を取得できないため、プロセスのみ表示しています。";

}  // namespace tolvan::pages
