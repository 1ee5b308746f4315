/*
 * Tests the XML dialect end to end: the exact text the writer produces, round trips, one case per
 * parser error with its message and sometimes its position, the forms the reader accepts, and the
 * inclusive depth and name limits. It also covers loads that fail halfway, names and values the
 * writer refuses, subtree export and import, and saving and loading files in a temporary
 * directory.
 */
#include "common/workspace_xml_reader.h"
#include "common/workspace_xml_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file.h"

#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"

namespace tolvan {
namespace {

TEST(WorkspaceXmlTest, WrittenTextIsExact) {
  CWorkspace ws;
  CWorkspaceAccess setting = ws.GetAccess("Setting");
  setting.SetString("LastUpdate", "2026/12/12 10:00:00");
  // A node with neither keys nor children is still written as an open tag and a close tag.
  setting.GetChild("Empty").GetKeyCount();  // a read creates the node
  setting.GetChild("GlobalOption").SetInt("UnloadProtect", 0);
  // Only <, > and & are escaped; quotes, TAB and CR LF stay literal, and the text "&lt;" is
  // written as "&amp;lt;" so it reads back unchanged.
  setting.SetString("Escapes", "a<b>c&d \"q\" 'a'\t&lt;\r\nline");
  setting.SetString("Blank", "");
  // The text is a declaration, a comment, a CWorkspaceClass element with the type, then an outer
  // Subnode named by the type for the root. Each level adds one TAB, lines end in CR LF, and each
  // node lists its keys in order before its children.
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
    // Each rule gets a ProtectInfo child holding a one-element string list.
    CWorkspaceStringList(rule.GetChild("ProtectInfo"), "ProtectPathList").Add("/home/*/Docs/");
  }
  // Leading and trailing blanks and line breaks in a value must survive, so the reader does not
  // trim key text.
  setting.SetString("Spaces", "  lead and trail \r\n ");
  setting.SetString("Entity", "&amp; &lt;x&gt;");
  setting.SetString("Japanese", "アクセスを許可する");
  setting.GetChild("EmptyNode").GetChildCount();
  std::string text = ws.SaveText();
  ASSERT_FALSE(text.empty());
  CWorkspace loaded;
  ASSERT_EQ(loaded.LoadText(text), 0) << loaded.GetLastError();
  // Saving the loaded document gives the same bytes, which shows that order, values and the empty
  // node all came back.
  EXPECT_EQ(loaded.SaveText(), text);
  EXPECT_EQ(loaded.GetAccess("Setting").GetString("Spaces"), "  lead and trail \r\n ");
  EXPECT_EQ(loaded.GetAccess("Setting").GetString("Entity"), "&amp; &lt;x&gt;");
}

struct ErrorCase {
  const char* label;
  std::string text;
  const char* message;
  int position = -1;  // checked when given: bytes of the trimmed text consumed
};

// Wraps `inside` in the outer Subnode named by the type, which the reader maps onto the target
// node.
std::string Root(const std::string& inside) {
  return "<Subnode name=\"CWorkspace\">" + inside + "</Subnode>";
}

// Nested(3) opens the outer Subnode and two named d, then closes all three, so the depth counts
// the outer one.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += i == 0 ? "<Subnode name=\"CWorkspace\">" : "<Subnode name=\"d\">";
  for (int i = 0; i < depth; ++i) text += "</Subnode>";
  return text;
}

TEST(WorkspaceXmlTest, EveryParserErrorHasItsMessage) {
  // One byte over the limit.
  const std::string long_name(kMaxXmlNameBytes + 1, 'n');
  // Positions count from the trimmed text. "  x..." fails at 0 because the leading blanks are
  // dropped. Root("") is 27 + 10 = 37 bytes, so "tail" fails at 37. "<Value>" fails after its 7
  // bytes, and an outer Subnode left open fails at its end, 27.
  const ErrorCase cases[] = {
      {"text before the first tag", "  x<Subnode name=\"CWorkspace\"></Subnode>",
       "異常な文字を検出しました", 0},
      {"CDATA", Root("<![CDATA[x]]>"), "CDATAセクションは非対応です"},
      {"cdata in lower case", "<![cdata[x]]>", "CDATAセクションは非対応です"},
      {"tag without >", "<Subnode name=\"CWorkspace\"", "異常なタグを検出しました"},
      {"tag starting with a digit", "<1Subnode>", "異常なタグを検出しました"},
      {"empty tag", "<>", "異常なタグを検出しました"},
      {"attribute without closing quote", "<Subnode name=\"CWorkspace>", "異常なタグを検出しました"},
      {"attribute without quotes", "<Subnode name=CWorkspace>", "異常なタグを検出しました"},
      {"text after the last tag", Root("") + "tail", "異常なデータを検出しました", 37},
      {"start tag in a key", Root("<Key name=\"a\"><Key name=\"b\">x</Key></Key>"),
       "Key内にタグは記述できません"},
      {"subnode end in a key", Root("<Key name=\"a\">x"), "Key内にタグは記述できません"},
      {"class end in a key", Root("<Key name=\"a\">x</CWorkspaceClass></Key>"),
       "Key内にタグは記述できません"},
      {"subnode with another attribute", "<Subnode nome=\"CWorkspace\"></Subnode>",
       "無効なSubnodeタグです"},
      {"subnode with two attributes", "<Subnode name=\"CWorkspace\" x=\"1\"></Subnode>",
       "無効なSubnodeタグです"},
      {"two children of one name", Root("<Subnode name=\"A\"/><Subnode name=\"A\"/>"),
       "同名のSubnodeが存在します"},
      {"first subnode of another name", "<Subnode name=\"Other\"></Subnode>",
       "最初のSubnodeが存在しません"},
      {"key outside subnodes", "<Key name=\"a\">x</Key>", "無効なKeyタグです"},
      {"key with another attribute", Root("<Key id=\"a\">x</Key>"), "無効なKeyタグです"},
      {"document of another type", "<CWorkspaceClass type=\"Other\">", 
       "ワークスペース名が異なります、ロードできません"},
      {"class with another attribute", "<CWorkspaceClass kind=\"CWorkspace\">",
       "無効なCWorkspaceClassタグです"},
      {"class inside a subnode", Root("<CWorkspaceClass type=\"CWorkspace\">"),
       "無効なCWorkspaceClassタグです"},
      {"unknown element", "<Value>", "無効なタグです", 7},
      {"unknown end tag", Root("</Value>"), "無効なタグです"},
      {"key end outside a key", Root("</Key>"), "無効な終了タグです"},
      {"subnode end with none open", "</Subnode>", "Subnodeタグの対応が異常です"},
      {"text in a subnode", Root("text"), "無効なデータです"},
      {"subnode left open", "<Subnode name=\"CWorkspace\">", "Subnodeが閉じていません", 27},
      {"embedded NUL", Root(std::string("<Key name=\"a\">x\0y</Key>", 23)), "NUL文字を検出しました"},
      {"nesting beyond the limit", Nested(kMaxXmlDepth + 1), "Subnodeの階層が深すぎます"},
      {"subnode name too long", Root("<Subnode name=\"" + long_name + "\"/>"), "名前が長すぎます"},
      {"key name too long", Root("<Key name=\"" + long_name + "\">x</Key>"), "名前が長すぎます"},
      {"text too large", Root(std::string(kMaxXmlDocumentBytes, ' ')), "ファイルが大きすぎます"},
  };
  // Each case goes once straight to the reader, checking message and position, and once through
  // CWorkspace::LoadText, which must return -1 with the message in its last error.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    CWorkspaceNode target("CWorkspace");
    try {
      CWorkspaceXMLReader::LoadText(target, c.text, "CWorkspace");
      ADD_FAILURE() << "no error";
    } catch (const CXMLTextParserException& e) {
      EXPECT_EQ(e.GetMessage(), c.message);
      EXPECT_GE(e.GetPosition(), 0);
      // The position never lies past the end of the text.
      EXPECT_LE(static_cast<size_t>(e.GetPosition()), c.text.size());
      if (c.position >= 0) {
        EXPECT_EQ(e.GetPosition(), c.position);
      }
    }
    CWorkspace ws;
    EXPECT_EQ(ws.LoadText(c.text), -1);
    EXPECT_NE(ws.GetLastError().find(c.message), std::string::npos) << ws.GetLastError();
  }
}

TEST(WorkspaceXmlTest, AcceptedFormsTable) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;  // "key=value;" for Setting's keys, "" for none
  };
  // An empty text, or one of blanks only, loads with no Setting keys.
  const Case cases[] = {
      {"empty text", "", ""},
      {"blanks only", " \r\n\t ", ""},
      {"without the class element", Root("<Subnode name=\"Setting\"><Key name=\"a\">1</Key></Subnode>"),
       "a=1;"},
      {"empty key creates nothing", Root("<Subnode name=\"Setting\"><Key name=\"a\"></Key></Subnode>"), ""},
      {"empty-element key creates nothing", Root("<Subnode name=\"Setting\"><Key name=\"a\"/></Subnode>"),
       ""},
      {"later duplicate replaces in place",
       Root("<Subnode name=\"Setting\"><Key name=\"a\">1</Key><Key name=\"b\">2</Key>"
            "<Key name=\"a\">3</Key></Subnode>"),
       "a=3;b=2;"},
      {"stray text after a key end is dropped",
       Root("<Subnode name=\"Setting\"><Key name=\"a\">1</Key>stray</Subnode>"), "a=1;"},
      {"comment holding >", "<!-- a > b -->" + Root("<Subnode name=\"Setting\"><Key name=\"a\">1</Key></Subnode>"),
       "a=1;"},
      {"tabs inside tags", "<Subnode\tname=\"CWorkspace\"><Subnode\tname=\"Setting\">"
                           "<Key\tname=\"a\">1</Key></Subnode></Subnode>",
       "a=1;"},
      {"entities in values", Root("<Subnode name=\"Setting\"><Key name=\"a\">&lt;&amp;lt;&gt;</Key></Subnode>"),
       "a=<&lt;>;"},
      {"declaration and class", "<?xml version=\"1.0\"?><CWorkspaceClass type=\"CWorkspace\">" +
                                    Root("<Subnode name=\"Setting\"><Key name=\"a\">1</Key></Subnode>") +
                                    "</CWorkspaceClass>",
       "a=1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CWorkspace ws;
    // A failed load prints the document's last error.
    ASSERT_EQ(ws.LoadText(c.text), 0) << ws.GetLastError();
    CKeyDataArray keys;
    ws.GetAccess("Setting").GetKeys(keys);
    std::string got;
    for (const CKeyData& key : keys) got += key.name + "=" + key.value + ";";
    EXPECT_EQ(got, c.expected);
  }
}

TEST(WorkspaceXmlTest, DepthAndNameLimitsAreInclusive) {
  CWorkspace ws;
  // Exactly kMaxXmlDepth nested Subnodes, counting the outer one, load, and the writer gives the
  // same non-empty text each time.
  EXPECT_EQ(ws.LoadText(Nested(kMaxXmlDepth)), 0) << ws.GetLastError();
  EXPECT_EQ(ws.SaveText(), ws.SaveText());
  EXPECT_FALSE(ws.SaveText().empty());
  // A name of exactly kMaxXmlNameBytes is accepted for both a Subnode and a Key.
  const std::string name(kMaxXmlNameBytes, 'n');
  EXPECT_EQ(ws.LoadText(Root("<Subnode name=\"" + name + "\"><Key name=\"" + name +
                             "\">x</Key></Subnode>")),
            0);
  EXPECT_EQ(ws.GetAccess(name).GetString(name), "x");
}

TEST(WorkspaceXmlTest, FailedLoadKeepsWhatWasReadBefore) {
  CWorkspace ws;
  ws.GetAccess("Old").SetString("k", "v");
  // The load fails at <Bad/> after A was read: A and its key stay, while Old, present before the
  // load, is gone.
  EXPECT_EQ(ws.LoadText(Root("<Subnode name=\"A\"><Key name=\"k\">1</Key></Subnode><Bad/>")), -1);
  EXPECT_EQ(ws.GetAccess("A").GetString("k"), "1");
  std::vector<std::string> names;
  ws.GetAccess("").GetChildNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"A"});
}

TEST(WorkspaceXmlTest, WriterRefusesWhatCouldNotBeReadBack) {
  struct Case {
    const char* label;
    std::string node;
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"quote in a node name", "a\"b", "k", "v"},
      {"< in a node name", "a<b", "k", "v"},
      {"> in a key name", "n", "a>b", "v"},
      {"TAB in a key name", "n", "a\tb", "v"},
      {"NUL in a key name", "n", std::string("a\0b", 3), "v"},
      {"NUL in a value", "n", "k", std::string("a\0b", 3)},
      {"name too long", "n", std::string(kMaxXmlNameBytes + 1, 'k'), "v"},
  };
  // Each content makes SaveText return an empty text and set a last error instead of writing
  // something the reader would refuse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CWorkspace ws;
    ws.GetAccess(c.node).SetString(c.key, c.value);
    EXPECT_EQ(ws.SaveText(), "");
    EXPECT_FALSE(ws.GetLastError().empty());
  }
  // The type is written as an attribute and as a Subnode name, so a quote in it is refused too.
  CWorkspace bad_type("a\"b");
  EXPECT_EQ(bad_type.SaveText(), "");
  std::string deep;
  for (size_t i = 0; i < kMaxXmlDepth; ++i) deep += "d::";
  CWorkspace too_deep;
  // The writer adds the outer Subnode for the root, so these kMaxXmlDepth levels make one more
  // Subnode than the reader allows.
  too_deep.GetAccess(deep).SetString("k", "v");  // root + 64 levels below it
  EXPECT_EQ(too_deep.SaveText(), "");
  EXPECT_NE(too_deep.GetLastError().find("Subnodeの階層が深すぎます"), std::string::npos);
}

TEST(WorkspaceXmlTest, DeepTreeInMemoryIsWrittenOrRefusedWithoutRecursion) {
  CWorkspace ws;
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "d::";
  ws.GetAccess(deep).SetString("k", "v");
  // 100000 levels are over the limit; the test checks that the refusal itself completes on such a
  // depth.
  EXPECT_EQ(ws.SaveText(), "");
}

TEST(WorkspaceXmlTest, SubtreeExportAndImport) {
  CWorkspace ws;
  CWorkspaceAccess rule = ws.GetAccess("Setting::ProtectRule::ProtectRule_0000");
  rule.SetString("Name", "r");
  rule.GetChild("ProtectInfo").SetString("EventType", "FileAccess");
  // The export holds two nested Subnodes named by the given type, the inner one a level deeper.
  std::string text = ExportWorkspaceNode(rule, "CWorkspace");
  EXPECT_NE(text.find("<Subnode name=\"CWorkspace\">\r\n\t\t<Subnode name=\"CWorkspace\">"),
            std::string::npos);
  CWorkspace other;
  CWorkspaceAccess pasted = other.GetAccess("Pasted");
  // The import puts the exported node's keys and children into pasted.
  EXPECT_EQ(ImportWorkspaceNode(pasted, text), 0);
  EXPECT_EQ(pasted.GetString("Name"), "r");
  EXPECT_EQ(pasted.GetChild("ProtectInfo").GetString("EventType"), "FileAccess");
  // A text of another type does not load and leaves the node alone.
  EXPECT_EQ(ImportWorkspaceNode(pasted, ExportWorkspaceNode(rule, "")), -1);
  EXPECT_EQ(pasted.GetString("Name"), "r");
}

class WorkspaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvan-workspace-XXXXXX";
    // mkdtemp replaces the X's in place and creates the directory, giving each test its own.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/Setting.xml";
  }
  // Removes the directory and everything in it.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string ReadBytes() {
    std::string bytes, error;
    // The limit is twice the reader's, so oversized test files can still be read back here.
    EXPECT_EQ(platform::ReadWholeFile(path_, kMaxXmlDocumentBytes * 2, &bytes, &error), 0) << error;
    return bytes;
  }
  void WriteBytes(const std::string& bytes) {
    std::string error;
    ASSERT_EQ(platform::WriteFileAtomically(path_, bytes, &error), 0) << error;
  }
  std::string dir_;
  std::string path_;
};

TEST_F(WorkspaceFileTest, SavedFileHoldsTheTextAndLoadsBack) {
  CWorkspace ws;
  ws.GetAccess("Setting").SetString("Title", "保護ルール <1>");
  ASSERT_EQ(ws.SaveFile(path_), 0) << ws.GetLastError();
  // The file holds exactly the bytes SaveText returns.
  EXPECT_EQ(ReadBytes(), ws.SaveText());
  CWorkspace loaded;
  ASSERT_EQ(loaded.LoadFile(path_), 0) << loaded.GetLastError();
  EXPECT_EQ(loaded.GetAccess("Setting").GetString("Title"), "保護ルール <1>");
}

TEST_F(WorkspaceFileTest, ByteOrderMarkIsSkipped) {
  // The bytes of a UTF-8 byte-order mark go in front of the document.
  WriteBytes("\xEF\xBB\xBF" + Root("<Subnode name=\"Setting\"><Key name=\"a\">1</Key></Subnode>"));
  CWorkspace ws;
  ASSERT_EQ(ws.LoadFile(path_), 0) << ws.GetLastError();
  EXPECT_EQ(ws.GetAccess("Setting").GetString("a"), "1");
}

TEST_F(WorkspaceFileTest, LoadErrorsNameTheFile) {
  CWorkspace ws;
  // For a missing file, the error holds the dialect's open-failure message, the path and the
  // system's reason.
  EXPECT_EQ(ws.LoadFile(dir_ + "/none.xml"), -1);
  EXPECT_NE(ws.GetLastError().find("ファイルのオープンに失敗しました"), std::string::npos);
  EXPECT_NE(ws.GetLastError().find(dir_ + "/none.xml"), std::string::npos) << ws.GetLastError();
  EXPECT_NE(ws.GetLastError().find("No such file or directory"), std::string::npos);

  WriteBytes(Root("<Bad/>"));
  EXPECT_EQ(ws.LoadFile(path_), -1);
  EXPECT_NE(ws.GetLastError().find("無効なタグです"), std::string::npos);
  // A parse error in a file carries the file's path in its detail.
  EXPECT_NE(ws.GetLastError().find(path_), std::string::npos) << ws.GetLastError();

  // Together with the wrapper the file is over kMaxXmlDocumentBytes, so reading stops at the size
  // limit before any parsing.
  WriteBytes(Root(std::string(kMaxXmlDocumentBytes, ' ')));
  EXPECT_EQ(ws.LoadFile(path_), -1);
  EXPECT_NE(ws.GetLastError().find("ファイルが大きすぎます"), std::string::npos);
}

TEST_F(WorkspaceFileTest, FailedSaveKeepsTheOldFile) {
  CWorkspace ws;
  ws.GetAccess("Setting").SetString("a", "old");
  ASSERT_EQ(ws.SaveFile(path_), 0);
  const std::string old_bytes = ReadBytes();
  // Unwritable content: nothing is written.
  ws.GetAccess("Setting").SetString("bad\"name", "x");
  // The writer refuses the quote in the name before the file is touched, so the old bytes remain.
  EXPECT_EQ(ws.SaveFile(path_), -1);
  EXPECT_NE(ws.GetLastError().find("書き込めない名前です"), std::string::npos);
  EXPECT_EQ(ReadBytes(), old_bytes);
  // A file that cannot be created names itself and the reason.
  ws.GetAccess("Setting").DeleteKey("bad\"name");
  // The directory does not exist, so the file cannot be opened.
  EXPECT_EQ(ws.SaveFile(dir_ + "/missing/Setting.xml"), -1);
  EXPECT_NE(ws.GetLastError().find("ファイルのオープンに失敗しました"), std::string::npos);
  EXPECT_NE(ws.GetLastError().find(dir_ + "/missing/Setting.xml"), std::string::npos)
      << ws.GetLastError();
}

}  // namespace
}  // namespace tolvan
