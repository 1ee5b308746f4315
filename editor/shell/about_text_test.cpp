/*
 * Checks AboutText in two cases. The first is a scratch folder that holds two of the four
 * programs, one template in each section and one plug-in. The second is a folder that does not
 * exist, where every program is unknown but both section headings still appear.
 */
#include "editor/shell/about_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/program_version.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::shell {
namespace {

TEST(AboutTextTest, ProgramsTemplatesAndPlugins) {
  test_support::ScratchFolder scratch("tolvan_about");
  std::string folder = scratch.Path() + "/";
  std::ofstream(folder + "TolvanService") << "x";
  std::ofstream(folder + "TolvanRuleEditor") << "x";
  std::filesystem::create_directories(folder + "Template/LeakGuard/office/writer");
  std::ofstream(folder + "Template/LeakGuard/office/writer/Template.xml") << "<x/>";
  std::ofstream(folder + "Template/LeakGuard/office/Haldor.so") << "x";
  std::filesystem::create_directories(folder + "Template/SystemGuard/self/guard");
  std::ofstream(folder + "Template/SystemGuard/self/guard/Template.xml") << "<x/>";

  std::string text = AboutText(folder);
  std::string version(kTolvanVersion);
  // rfind with position 0 succeeds only at 0, so this checks that the text begins with this block;
  // the missing driver and tray show 不明.
  EXPECT_EQ(text.rfind("[実行モジュール]\r\nデバイスドライバ :\t不明\r\nシステムサービス :\t" + version +
                           "\r\nタスクトレイ :\t不明\r\n設定エディタ :\t" + version +
                           "\r\n\r\n[データ保護テンプレート]\r\n",
                       0),
            0u)
      << text;
  // Only the leading "20" of the year is checked, because the stamp is the file's write time.
  EXPECT_NE(text.find("office/writer\tLastUpdate :\t20"), std::string::npos) << text;
  EXPECT_NE(text.find("office/Haldor.so :\t" + version), std::string::npos) << text;
  size_t system = text.find("\r\n[システム保護テンプレート]\r\n");
  ASSERT_NE(system, std::string::npos);
  // Searching from the system heading shows that the guard template is listed in the second
  // section.
  EXPECT_NE(text.find("self/guard\tLastUpdate :\t", system), std::string::npos);
}

TEST(AboutTextTest, NoProgramFolderStillGivesTheSections) {
  std::string text = AboutText("/nonexistent-tolvan-folder/");
  EXPECT_NE(text.find("設定エディタ :\t不明"), std::string::npos);
  EXPECT_NE(text.find("[データ保護テンプレート]"), std::string::npos);
  EXPECT_NE(text.find("[システム保護テンプレート]"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::shell
