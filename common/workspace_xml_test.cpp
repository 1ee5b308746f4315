#include "common/workspace_xml_reader.h"
#include "common/workspace_xml_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"

namespace tolvan {
namespace {

TEST(WorkspaceXmlTest, WrittenTextIsExact) {
  CWorkspace ws;
  CWorkspaceAccess setting = ws.GetAccess("Setting");
  setting.SetString("LastUpdate", "2026/12/12 10:00:00");
  setting.GetChild("Empty").GetKeyCount();  // a read creates the node
  setting.GetChild("GlobalOption").SetInt("UnloadProtect", 0);
  setting.SetString("Escapes", "a<b>c&d \"q\" 'a'\t&lt;\r\nline");
  setting.SetString("Blank", "");
  EXPECT_EQ(ws.SaveText(),
            "<?xml version=\"1.0\"?>\r\n"
            "<!--Orvantis CWorkspace class.-->\r\n"
            "<CWorkspaceClass type=\"CWorkspace\">\r\n"
            "\t<Subnode name=\"CWorkspace\">\r\n"
            "\t\t<Subnode name=\"Setting\">\r\n"
            "\t\t\t<Key name=\"LastUpdate\">2026/12/12 10:00:00</Key>\r\n"
            "\t\t\t<Key name=\"Escapes\">a&lt;b&gt;c&amp;d \"q\" 'a'\t&amp;lt;\r\nline</Key>\r\n"
            "\t\t\t<Key name=\"Blank\"></Key>\r\n"
            "\t\t\t<Subnode name=\"Empty\">\r\n"
            "\t\t\t</Subnode>\r\n"
            "\t\t\t<Subnode name=\"GlobalOption\">\r\n"
            "\t\t\t\t<Key name=\"UnloadProtect\">0</Key>\r\n"
            "\t\t\t</Subnode>\r\n"
            "\t\t</Subnode>\r\n"
            "\t</Subnode>\r\n"
            "</CWorkspaceClass>\r\n");
}

TEST(WorkspaceXmlTest, RoundTripKeepsOrderValuesAndEmptyNodes) {
  CWorkspace ws;
  CWorkspaceAccess setting = ws.GetAccess("Setting");
  CWorkspaceListAccess rules(setting, "ProtectRule");
  for (int i = 0; i < 3; ++i) {
    CWorkspaceAccess rule = rules.AddItem();
    rule.SetString("Name", "rule " + std::to_string(i));
    CWorkspaceStringList(rule.GetChild("ProtectInfo"), "ProtectPathList").Add("/home/*/Docs/");
  }
  setting.SetString("Spaces", "  lead and trail \r\n ");
  setting.SetString("Entity", "&amp; &lt;x&gt;");
  setting.SetString("Japanese", "アクセスを許可する");
  setting.GetChild("EmptyNode").GetChildCount();
  std::string text = ws.SaveText();
  ASSERT_FALSE(text.empty());
  CWorkspace loaded;
  ASSERT_EQ(loaded.LoadText(text), 0) << loaded.GetLastError();
  EXPECT_EQ(loaded.SaveText(), text);
  EXPECT_EQ(loaded.GetAccess("Setting").GetString("Spaces"), "  lead and trail \r\n ");
  EXPECT_EQ(loaded.GetAccess("Setting").GetString("Entity"), "&amp; &lt;x&gt;");
}

}  // namespace
}  // namespace tolvan
