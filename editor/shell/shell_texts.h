// The main window's fixed texts, page table, menu commands and socket names, written once.
#pragma once

#include <array>
#include <string_view>

namespace tolvan::shell {

inline constexpr std::string_view kWindowTitle = "Tolvan - 設定";
inline constexpr std::string_view kApplicationName = "TolvanRuleEditor";
inline constexpr std::string_view kOrganizationName = "Orvantis";
// The registered quit message; the editor listens on the socket named after it (a tray
// that ends and the uninstaller send "quit" there).
inline constexpr std::string_view kQuitMessageName = "{53F85973-6220-4c96-8264-79479DAE41A1}";
// The tray's hidden window: when nothing answers under this name the editor starts the tray.
inline constexpr std::string_view kTrayWindowTitle =
    "Orvantis TolvanTray Hide Window {EB888333-F69D-4018-86AC-36BACC3C6396}";
inline constexpr std::string_view kTrayProgram = "TolvanTray";

struct PageEntry {
  std::string_view title;
  std::string_view description;
};
// Side-bar order: LeakGuard rules, SystemGuard rules, その他の設定, ログの表示.
inline constexpr int kPageLeakGuard = 0;
inline constexpr int kPageSystemGuard = 1;
inline constexpr int kPageSettings = 2;
inline constexpr int kPageLog = 3;
inline constexpr std::array<PageEntry, 4> kPages = {{
    {"データ保護の設定", "データを保護するための保護ルールを設定します。 "},
    {"システム保護の設定", "システムを保護するための保護ルールを設定します。"},
    {"その他の設定", "全ての保護ルールに共通な設定などを行います。"},
    {"ログの表示", "アクセス許可設定の記録を表示します。"},
}};
inline constexpr std::string_view kStartingTitle = "起動準備中です";
inline constexpr std::string_view kStartingDescription = "プログラムを初期化しています、少々を待ちください...";

// The unsaved-changes note of the side bar, two lines in red.
inline constexpr std::string_view kUnsavedLine1 = "※設定を有効にするためには、";
inline constexpr std::string_view kUnsavedLine2 = "設定の保存を行ってください。";

// Menu commands and their texts ("\t" separates the shortcut shown).
inline constexpr int kCommandSave = 139;
inline constexpr int kCommandExit = 57665;
inline constexpr int kCommandManual = 32785;
inline constexpr int kCommandAbout = 57664;
inline constexpr int kCommandUndo = 57643;
inline constexpr int kCommandCut = 57635;
inline constexpr int kCommandCopy = 57634;
inline constexpr int kCommandPaste = 57637;
inline constexpr std::string_view kMenuFile = "ファイル(&F)";
inline constexpr std::string_view kMenuEdit = "編集(&E)";
inline constexpr std::string_view kMenuHelp = "ヘルプ(&H)";
inline constexpr std::string_view kMenuSave = "設定の保存\tCtrl+S";
inline constexpr std::string_view kMenuExit = "アプリケーションの終了(&X)";
inline constexpr std::string_view kMenuUndo = "元に戻す(&U)\tCtrl+Z";
inline constexpr std::string_view kMenuCut = "切り取り(&T)\tCtrl+X";
inline constexpr std::string_view kMenuCopy = "コピー(&C)\tCtrl+C";
inline constexpr std::string_view kMenuPaste = "貼り付け(&P)\tCtrl+V";
inline constexpr std::string_view kMenuManual = "マニュアルの表示\tF1";
inline constexpr std::string_view kMenuAbout = "バージョン情報 TolvanPolicyEditor(&A)...";
// Tool bar labels: the text after "\n" of the commands' string entries.
inline constexpr std::string_view kToolSave = "設定の保存";
inline constexpr std::string_view kToolManual = "マニュアルの表示";
inline constexpr std::string_view kStatusReady = "レディ";

// Messages.
inline constexpr std::string_view kSaveAskText = "終了する前に、設定を保存しますか？";
inline constexpr std::string_view kNewerSaveText =
    "設定が更新されたため、設定エディタを終了しました。\r\nもう一度、設定を行ってください。";
inline constexpr std::string_view kSessionSwitchText =
    "ユーザーの切り替えを検知したため、設定エディタを終了しました。";
inline constexpr std::string_view kServiceUnreachableTitle = "サービスへの接続";
inline constexpr std::string_view kServiceUnreachableText =
    "Tolvan サービスに接続できませんでした。\r\n再起動してもこのメッセージが表示される場合は、再インストールしてください。\r\n\r\n設定の変更は可能ですが、サービスが起動されるまで保護されません。";
inline constexpr std::string_view kManualTitle = "マニュアルの表示";
inline constexpr std::string_view kManualMissingText = "マニュアルが見つかりません。\r\n";
inline constexpr std::string_view kManualNotOpenedText =
    "マニュアルを開けませんでした（xdg-open を起動できません）。\r\n";
inline constexpr std::string_view kManualFile = "Manual/index.html";
inline constexpr std::string_view kRootRefusedText =
    "TolvanRuleEditor: 設定エディタは root では起動できません。デスクトップのユーザーとして"
    "起動してください（設定の保存を許すかどうかはサービスが決めます）。\n";

// The About box.
inline constexpr std::string_view kAboutTitle = "バージョン情報 TolvanPolicyEditor";
inline constexpr std::string_view kUnknownVersion = "不明";

}  // namespace tolvan::shell
