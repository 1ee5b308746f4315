// The tray's fixed texts, icon numbers, menu commands and timers, written once.
#pragma once

#include <string_view>

namespace tolvan::tray {

// Icon numbers (our own SVG files carry the same numbers).
inline constexpr int kIconProtecting = 129;
inline constexpr int kIconStopped = 130;
inline constexpr int kIconLearning = 140;

// Shown states.
inline constexpr int kStateUnknown = -1;
inline constexpr int kStateUnreachable = 0;
inline constexpr int kStateStopped = 1;
inline constexpr int kStateProtecting = 2;

enum class BalloonIcon { kNone = 0, kInformation = 1, kWarning = 2, kError = 3 };

inline constexpr std::string_view kAppName = "Tolvan";
inline constexpr std::string_view kTipProtecting = "Tolvan - 保護中";
inline constexpr std::string_view kTipLearning = "Tolvan - 学習モード";
inline constexpr std::string_view kTipStopped = "Tolvan - 停止中";
inline constexpr std::string_view kTipUnreachable = "Tolvan - システムサービス停止中";

inline constexpr std::string_view kBalloonLearningEndedTitle = "Tolvan - 学習モード終了";
inline constexpr std::string_view kBalloonLearningEndedText = "学習モードを終了しました。";
inline constexpr std::string_view kBalloonLearningTitle = "Tolvan - 学習モード";
inline constexpr std::string_view kBalloonLearningText =
    "Tolvan は学習モードです。\r\nファイルの保護は行われません。";
inline constexpr std::string_view kBalloonStoppedTitle = "Tolvan - 保護の停止";
inline constexpr std::string_view kBalloonStoppedText = "ファイルの保護を停止しました。";
inline constexpr std::string_view kBalloonUnreachableTitle = "Tolvan - サービス停止";
inline constexpr std::string_view kBalloonUnreachableText = "Tolvan システムサービスが停止しています。";
// printf form: program, developer, file.
inline constexpr std::string_view kBalloonLearnedText =
    "以下のアクセスを許可しました。\r\n\r\nプログラム: %s\r\n開発元: %s\r\n\r\nアクセスしたファイル: %s";
inline constexpr std::string_view kLearnedUnknownDeveloper = "不明";

// A question the service gave up: one short notice (the popup closes by itself).
inline constexpr std::string_view kWithdrawnTitle = "Tolvan - 確認の取り下げ";
inline constexpr std::string_view kWithdrawnProgramEnded =
    "アクセスしようとしたプログラムが終了したため、確認を取り下げました。";
inline constexpr std::string_view kWithdrawnNotRepeated =
    "サービスが確認を取り下げたため、確認画面を閉じました。";

inline constexpr std::string_view kServiceErrorTitle = "Tolvan - サービス操作エラー";
inline constexpr std::string_view kLearningAskTitle = "Tolvan - 学習モードの開始";
inline constexpr std::string_view kLearningAskText =
    "学習モード中は、ファイルの保護が無効になります。\r\nまた、学習モード中にウイルス等に感染すると、学習モード終了後もファイルが正常に保護されない可能性があります。\r\n学習モードは、コンピュータの電源を切るか、24時間経過すると自動的に解除されます。\r\n\r\n学習モードを有効にしますか？";
inline constexpr std::string_view kExitAskTitle = "Tolvan - 終了確認";
inline constexpr std::string_view kExitAskText =
    "終了すると、ファイルの保護が無効になります。\r\n終了してもよろしいですか？";
inline constexpr std::string_view kEditorMissingTitle = "Tolvan - 設定";
// printf form: the program path that is missing.
inline constexpr std::string_view kEditorMissingText =
    "設定プログラムが見つからないため、起動できません。\r\n%s";

// Context menu.
inline constexpr int kCommandSettings = 32771;
inline constexpr int kCommandProtect = 32774;
inline constexpr int kCommandLearning = 32776;
inline constexpr int kCommandExit = 32773;
inline constexpr std::string_view kMenuSettings = "Tolvan の設定";
inline constexpr std::string_view kMenuProtect = "保護を有効にする";
inline constexpr std::string_view kMenuLearning = "学習モード";
inline constexpr std::string_view kMenuExit = "終了";

// Timers.
inline constexpr int kTimerLearning = 100;  // every 5 s: has learning mode run out?
inline constexpr int kTimerForget = 200;    // once, 30 s after an answer
inline constexpr int kTimerReconnect = 300; // once, 5 s after the session came back
inline constexpr int kTimerWithdraw = 400;  // every 1 s while a popup is up
inline constexpr int kLearningCheckMs = 5000;
inline constexpr int kForgetMs = 30000;
inline constexpr int kReconnectMs = 5000;
inline constexpr int kWithdrawCheckMs = 1000;
inline constexpr long long kLearningMs = 86400000;
// The service posts an unanswered alert again every 1.5 s; three missed posts withdraw it.
inline constexpr long long kWithdrawAfterMs = 3 * 1500;

// Names of the per-user local sockets: the tray's hidden window (single instance and the
// quit request) and the registered quit message (the policy editor's window listens there).
inline constexpr std::string_view kHideWindowTitle =
    "Orvantis TolvanTray Hide Window {EB888333-F69D-4018-86AC-36BACC3C6396}";
inline constexpr std::string_view kQuitMessageName = "{53F85973-6220-4c96-8264-79479DAE41A1}";
// The line a quit request is, on either socket.
inline constexpr char kQuitLine[] = "quit\n";
inline constexpr std::string_view kEditorProgram = "TolvanRuleEditor";

}  // namespace tolvan::tray
