/*
 * Tests CWorkspace through CWorkspaceAccess: how path texts become node paths, that reads create
 * nodes but no keys, key order and case rules, integer parsing and writing, and deletes. It also
 * covers deep copies, including copies between a node and its own subtree, copies between two
 * documents from two threads, and trees too large or too deep for recursion.
 */
#include "common/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"
#include "common/workspace_test_support.h"

namespace tolvan {
namespace {

using testing_support::ChildNames;
using testing_support::KeyNames;

TEST(WorkspaceTest, TypeDefaultsToCWorkspaceAndNamesTheRoot) {
  CWorkspace plain;
  EXPECT_EQ(plain.GetType(), "CWorkspace");
  CWorkspace typed("Template");
  EXPECT_EQ(typed.GetType(), "Template");
  // Root() is read with the document's recursive mutex held by hand.
  std::lock_guard<std::recursive_mutex> lock(typed.Mutex());
  EXPECT_EQ(typed.Root().GetName(), "Template");
}

TEST(WorkspaceTest, AccessorPathsGetTheSeparator) {
  CWorkspace ws;
  EXPECT_EQ(ws.GetAccess("Setting").GetPath(), "Setting::");
  EXPECT_EQ(ws.GetAccess("Setting::").GetPath(), "Setting::");
  // The empty path becomes "::", the root accessor.
  EXPECT_EQ(ws.GetAccess("").GetPath(), "::");
  EXPECT_EQ(ws.GetAccess("S").GetPath(), "S::");
  EXPECT_EQ(ws.GetAccess("Setting").GetChild("ProtectRule").GetPath(), "Setting::ProtectRule::");
}

TEST(WorkspaceTest, RootChildIsNeverAnEmptyNamedNode) {
  CWorkspace ws;
  CWorkspaceAccess root = ws.GetAccess("");
  CWorkspaceAccess child = root.GetChild("X");
  EXPECT_EQ(child.GetPath(), "X::");
  child.SetString("k", "v");
  EXPECT_EQ(ChildNames(root), std::vector<std::string>{"X"});
  // A path spelled from the root accessor's text names the same node.
  EXPECT_EQ(CWorkspaceAccess(&ws, "::X::").GetString("k"), "v");
  EXPECT_EQ(ChildNames(root), std::vector<std::string>{"X"});
}

TEST(WorkspaceTest, ReadsCreateMissingNodesButNoKey) {
  CWorkspace ws;
  CWorkspaceAccess setting = ws.GetAccess("Setting");
  // The read creates Missing below Setting but no key, as the next lines check.
  EXPECT_EQ(setting.GetString("Missing::Key", "dflt"), "dflt");
  EXPECT_EQ(ChildNames(ws.GetAccess("")), std::vector<std::string>{"Setting"});
  EXPECT_EQ(ChildNames(setting), std::vector<std::string>{"Missing"});
  EXPECT_EQ(setting.GetChild("Missing").GetKeyCount(), 0);
}

TEST(WorkspaceTest, SetStringKeepsPositionOfExistingKeyAndAppendsNewOnes) {
  CWorkspace ws;
  CWorkspaceAccess node = ws.GetAccess("N");
  node.SetString("a", "1");
  node.SetString("b", "2");
  // Setting "a" again keeps it at position 0; only new names are appended.
  node.SetString("a", "3");
  node.SetString("c", "4");
  EXPECT_EQ(KeyNames(node), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(node.GetString("a"), "3");
}

TEST(WorkspaceTest, KeyNamesAreCaseSensitiveUnlessAskedOtherwise) {
  CWorkspace ws;
  CWorkspaceAccess node = ws.GetAccess("N");
  node.SetString("Name", "first");
  node.SetString("name", "second");
  EXPECT_EQ(node.GetKeyCount(), 2);
  EXPECT_EQ(node.GetString("NAME", "none"), "none");
  // A non-zero third argument matches ignoring case and takes the first such key in order, so both
  // lookups give "first".
  EXPECT_EQ(node.GetString("NAME", "none", 1), "first");
  EXPECT_EQ(node.GetString("name", "none", 1), "first");
  EXPECT_EQ(node.GetString("name", "none", 0), "second");
}

TEST(WorkspaceTest, IntegerConversionTable) {
  struct Case {
    const char* text;
    int32_t as_int;
    int64_t as_int64;
    uint32_t as_uint;
  };
  // Leading blanks and one sign are accepted, parsing stops at the first non-digit, and no digits
  // gives 0, not the default. Int and int64 clamp to their ranges. The unsigned result is the low
  // 32 bits of the clamped 64-bit value: "-7" gives 2^32-7 = 4294967289, "4294967296" gives 0, and
  // INT64_MAX gives 4294967295.
  const Case cases[] = {
      {"12abc", 12, 12, 12},
      {"abc", 0, 0, 0},
      {"", 0, 0, 0},
      {"  \t-7", -7, -7, 4294967289u},
      {"+42", 42, 42, 42},
      {"--1", 0, 0, 0},
      {"-1", -1, -1, 4294967295u},
      {"4294967296", INT32_MAX, 4294967296LL, 0},
      {"2147483648", INT32_MAX, 2147483648LL, 2147483648u},
      {"-2147483649", INT32_MIN, -2147483649LL, 2147483647u},
      {"9223372036854775807", INT32_MAX, INT64_MAX, 4294967295u},
      {"99999999999999999999999", INT32_MAX, INT64_MAX, 4294967295u},
      {"-9223372036854775808", INT32_MIN, INT64_MIN, 0},
      {"-99999999999999999999999", INT32_MIN, INT64_MIN, 0},
  };
  CWorkspace ws;
  CWorkspaceAccess node = ws.GetAccess("N");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    node.SetString("v", c.text);
    EXPECT_EQ(node.GetInt("v", 99), c.as_int);
    EXPECT_EQ(node.GetInt64("v", 99), c.as_int64);
    EXPECT_EQ(node.GetUInt("v", 99), c.as_uint);
  }
  // Only a missing key falls back to the default; an empty value gave 0 above.
  EXPECT_EQ(node.GetInt("missing", -5), -5);
  EXPECT_EQ(node.GetInt64("missing", INT64_MIN), INT64_MIN);
  EXPECT_EQ(node.GetUInt("missing", 4000000000u), 4000000000u);
}

TEST(WorkspaceTest, IntegersAreWrittenAsPlainDecimal) {
  CWorkspace ws;
  CWorkspaceAccess node = ws.GetAccess("N");
  node.SetInt("i", -12);
  node.SetInt64("l", INT64_MIN);
  node.SetUInt("u", 4294967295u);
  EXPECT_EQ(node.GetString("i"), "-12");
  EXPECT_EQ(node.GetString("l"), "-9223372036854775808");
  EXPECT_EQ(node.GetString("u"), "4294967295");
}

TEST(WorkspaceTest, NodeNameIsTheLastPathComponent) {
  CWorkspace ws;
  EXPECT_EQ(ws.GetAccess("Setting::ProtectRule::ProtectRule_0003").GetNodeName(),
            "ProtectRule_0003");
  EXPECT_EQ(ws.GetAccess("Setting").GetNodeName(), "Setting");
  EXPECT_EQ(ws.GetAccess("").GetNodeName(), "");
}

TEST(WorkspaceTest, DeleteChildAndDeleteKey) {
  CWorkspace ws;
  CWorkspaceAccess a = ws.GetAccess("A");
  a.GetChild("B").SetString("k", "v");
  a.GetChild("C").SetString("k", "v");
  a.SetString("x", "1");
  a.SetString("y", "2");
  a.DeleteKey("x");
  // Deleting a name that does not exist changes nothing.
  a.DeleteKey("missing");
  EXPECT_EQ(KeyNames(a), std::vector<std::string>{"y"});
  a.DeleteChild("B");
  EXPECT_EQ(ChildNames(a), std::vector<std::string>{"C"});
  // An empty name deletes the accessor's own node, so C leaves A.
  a.GetChild("C").DeleteChild("");
  EXPECT_EQ(a.GetChildCount(), 0);
  // On the root accessor the same call leaves the root with no children.
  ws.GetAccess("").DeleteChild("");
  EXPECT_EQ(ws.GetAccess("").GetChildCount(), 0);
}

TEST(WorkspaceTest, ClearKeepsTheNode) {
  CWorkspace ws;
  CWorkspaceAccess a = ws.GetAccess("A");
  a.SetString("k", "v");
  a.GetChild("B").SetString("k", "v");
  a.Clear();
  EXPECT_EQ(a.GetKeyCount(), 0);
  EXPECT_EQ(a.GetChildCount(), 0);
  // The node A itself stays below the root.
  EXPECT_EQ(ChildNames(ws.GetAccess("")), std::vector<std::string>{"A"});
}

TEST(WorkspaceTest, CopyFromReplacesContentAndKeepsName) {
  CWorkspace source;
  CWorkspaceAccess from = source.GetAccess("Rule");
  from.SetString("Name", "r");
  from.GetChild("ProtectInfo").SetInt("x", 5);
  CWorkspace target;
  CWorkspaceAccess to = target.GetAccess("Copy");
  to.SetString("old", "gone");
  to.CopyFrom(from);
  EXPECT_EQ(to.GetNodeName(), "Copy");
  EXPECT_EQ(KeyNames(to), std::vector<std::string>{"Name"});
  EXPECT_EQ(to.GetChild("ProtectInfo").GetInt("x"), 5);
  // The copy is deep: changing the source afterwards leaves it alone.
  from.GetChild("ProtectInfo").SetInt("x", 6);
  EXPECT_EQ(to.GetChild("ProtectInfo").GetInt("x"), 5);
}

TEST(WorkspaceTest, CopyIntoOwnChildAndFromOwnChildLosesNothing) {
  CWorkspace ws;
  CWorkspaceAccess a = ws.GetAccess("A");
  a.SetString("k", "a");
  a.GetChild("B").SetString("k", "b");
  CWorkspaceAccess b = a.GetChild("B");
  // The source contains the target, so the result must show A as it was before B's content was
  // replaced.
  b.CopyFrom(a);  // B becomes {k=a, B{k=b}}
  EXPECT_EQ(b.GetString("k"), "a");
  EXPECT_EQ(b.GetChild("B").GetString("k"), "b");
  // The source lives inside the target's subtree, and A still gets B's content although replacing
  // A's content drops that subtree.
  a.CopyFrom(b.GetChild("B"));  // A becomes {k=b}
  EXPECT_EQ(a.GetString("k"), "b");
  EXPECT_EQ(a.GetChildCount(), 0);
}

TEST(WorkspaceTest, CrossCopiesBetweenTwoDocumentsDoNotDeadlock) {
  CWorkspace one;
  CWorkspace two;
  one.GetAccess("N").SetString("k", "1");
  two.GetAccess("N").SetString("k", "2");
  auto copier = [](CWorkspace& to, CWorkspace& from) {
    // Each copy involves both documents, locked in opposite order on the two threads; the test
    // finishes only if that never deadlocks.
    for (int i = 0; i < 2000; ++i) to.GetAccess("N").CopyFrom(from.GetAccess("N"));
  };
  std::thread t1(copier, std::ref(one), std::ref(two));
  std::thread t2(copier, std::ref(two), std::ref(one));
  t1.join();
  t2.join();
  // Every copy replaces the content, so N ends with one key.
  EXPECT_EQ(one.GetAccess("N").GetKeyCount(), 1);
}

std::string KeyName(int i) {
  std::string name = "k";
  name += std::to_string(i);
  return name;
}

TEST(WorkspaceTest, ManyKeysStayFindableAcrossDeletes) {
  CWorkspace ws;
  CWorkspaceAccess node = ws.GetAccess("Big");
  // Enough keys for the node to look names up through its position index; deleting every third key
  // then shifts the positions of the rest.
  for (int i = 0; i < 5000; ++i) node.SetString(KeyName(i), std::to_string(i));
  for (int i = 0; i < 5000; i += 3) node.DeleteKey(KeyName(i));
  for (int i = 0; i < 5000; ++i) {
    std::string expected = (i % 3 == 0) ? "none" : std::to_string(i);
    ASSERT_EQ(node.GetString(KeyName(i), "none"), expected) << i;
  }
  node.SetString("k0", "back");
  // A deleted name that is set again is appended at the end.
  EXPECT_EQ(KeyNames(node).back(), "k0");
  EXPECT_EQ(node.GetString("k0"), "back");
}

TEST(WorkspaceTest, DeepTreesAreCopiedAndDestroyedWithoutRecursion) {
  CWorkspace ws;
  std::string path;
  // 100000 levels: both the copy and the destruction of the two documents at the end of the test
  // walk this depth.
  for (int i = 0; i < 100000; ++i) path += "d::";
  ws.GetAccess(path).SetString("leaf", "x");
  CWorkspace other;
  other.GetAccess("Copy").CopyFrom(ws.GetAccess("d"));
  std::string copy_path = "Copy::";
  // The first "d::" is skipped because the content of d is copied into Copy, so Copy holds the
  // 99999 levels below d.
  copy_path.append(path, 3);
  EXPECT_EQ(other.GetAccess(copy_path).GetString("leaf"), "x");
}

}  // namespace
}  // namespace tolvan
