// The alert popup's fixed texts and result codes, written once for the popup's logic, its
// window and its tests.
#pragma once

#include <string_view>

namespace tolvan::popup {

// How a popup ended (the first value of its posted result).
inline constexpr int kResultAllowOnce = 111;
inline constexpr int kResultAllowAndRemember = 101;
inline constexpr int kResultDeny = 201;
inline constexpr int kResultBlackList = 301;
inline constexpr int kResultBlackListAndEnd = 302;
inline constexpr int kResultDefaultOk = 1;      // Enter: the dialog's default OK
inline constexpr int kResultDefaultCancel = 2;  // the dialog's default Cancel
inline constexpr int kResultClosed = 401;       // closed from outside (RequestClose)
inline constexpr int kResultTestPopup = 0;      // the test popup, whatever was chosen

// The value the close request carries through the answer path.
inline constexpr int kCloseRequestValue = 100;

inline constexpr std::string_view kUnknown = "不明";
inline constexpr std::string_view kUnknownDeveloper = "不明な開発元";
inline constexpr std::string_view kRuleTypeLeakGuard = "LeakGuard";
inline constexpr std::string_view kEventTypeFileAccess = "FileAccess";

inline constexpr std::string_view kTitleLeak = "Tolvan - データ漏洩警告";
inline constexpr std::string_view kHeadingLeak = "%BTolvan データ漏洩警告";
inline constexpr std::string_view kTitleIntrusion = "Tolvan - システム侵入警告";
inline constexpr std::string_view kHeadingIntrusion = "%BTolvan システム侵入警告";
inline constexpr std::string_view kQuestion =
    "ファイルは以下の保護ルールにより保護されています。アクセスを許可しますか？";
inline constexpr std::string_view kCaptionRule = "%B保護ルール";
inline constexpr std::string_view kCaptionProgram = "%Bルールに違反したプログラム";
inline constexpr std::string_view kLabelFile = "%B保護されたファイル";
inline constexpr std::string_view kLabelRegistry = "%B保護されたレジストリ";
inline constexpr std::string_view kNoSizeNoDate = "サイズ: --, 更新日: --";
inline constexpr std::string_view kFolderSuffix = " <フォルダ>";
inline constexpr std::string_view kSystemRegistry = "システム レジストリ";

struct AnswerItem {
  std::string_view title;
  std::string_view description;  // two lines split at "\r\n"
  int icon;                      // icon number
};
inline constexpr AnswerItem kAnswers[4] = {
    {"今回だけアクセスを許可する",
     "今回だけアクセスを許可します。\r\n表示されたプログラムを一時的に使用している場合に選択してください。",
     133},
    {"アクセスを許可する",
     "アクセスを許可し、プログラムをアクセス許可リストへ追加します。\r\n表示されたプログラムを使用しており、今後も使用する場合に選択してください。",
     138},
    {"アクセスを拒否する",
     "一時的にアクセスを拒否します。\r\n表示されたプログラムを使用しておらず、安全性が確認できない場合に選択してください。",
     134},
    {"プログラムをブラックリストへ追加する",
     "プログラムをブラックリストへ追加し、今後、保護されたファイルへのアクセスを全て拒否します。\r\n表示されたプログラムが不正なプログラムであると分かっている場合に選択してください。",
     135},
};

inline constexpr std::string_view kTestNoticeText = "保護テストのため、アクセス許可を変更しません";
inline constexpr std::string_view kTestNoticeTitle = "保護のテスト";
inline constexpr std::string_view kForceEndText =
    "プログラムを強制終了することをお勧めします。\r\n強制終了しますか？";
inline constexpr std::string_view kForceEndTitle = "Tolvan - プログラムの強制終了";

// The sample alert of the test popup.
inline constexpr std::string_view kSampleTargetPath = "C:\\test.txt";
inline constexpr std::string_view kSampleProcessPath =
    "C:\\Program Files\\Microsoft Office\\Office10\\EXCEL.EXE";
inline constexpr std::string_view kSampleIconPath = "LeakGuard\\FileType\\Microsoft Office\\icon.ico";
inline constexpr std::string_view kSampleRuleTitle = "[ファイル形式] Microsoft Office 関連ドキュメントファイル";
inline constexpr std::string_view kSampleRuleInfo =
    "Word の文章や Excel のワークシートなど、Microsoft Office 関連ドキュメントファイルを保護します。";

// The program whose alerts are a protection test: any answer only shows the test notice.
inline constexpr std::string_view kGuardTestProgram = "GuardTest";

}  // namespace tolvan::popup
