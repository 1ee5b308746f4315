// Which icon paths lead to a template icon file, and which are refused.
#include "editor/pages/template_icon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/scratch_folder_testing.h"

namespace tolvan::pages {
namespace {

// Both separator forms reach the same file. A folder is no icon, and ".." is refused whether
// written with '/' or '\', even though the file outside exists.
TEST(TemplateIcon, FileUnderTheTemplateFolderOnly) {
  test_support::ScratchFolder scratch("template_icon");
  std::string folder = scratch.Path() + "/Template/";
  std::filesystem::create_directories(folder + "LeakGuard/office");
  std::ofstream(folder + "LeakGuard/office/icon.svg") << "<svg/>";
  std::ofstream(scratch.Path() + "/outside.svg") << "<svg/>";
  QString base = QString::fromStdString(folder);
  QString icon = QString::fromStdString(folder + "LeakGuard/office/icon.svg");
  const struct {
    const char* icon_path;
    QString file;
  } cases[] = {
      {"LeakGuard/office/icon.svg", icon},
      {"LeakGuard\\office\\icon.svg", icon},
      {"", {}},
      {"LeakGuard/office/none.svg", {}},
      {"LeakGuard/office", {}},
      {"../outside.svg", {}},
      {"LeakGuard\\..\\..\\outside.svg", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TemplateIconFile(base, c.icon_path), c.file) << c.icon_path;
  }
}

}  // namespace
}  // namespace tolvan::pages
