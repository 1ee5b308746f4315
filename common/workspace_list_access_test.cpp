/*
 * Unit tests for list accessors and string lists, each on its own in-memory CWorkspace. They check
 * how items are named: zero padding, the lowest free number, and collisions that ignore case. They
 * check that a new item is appended last whatever its number, and that indexes outside the list
 * throw. They check that concurrent adds get distinct names, and that Sort moves contents while
 * names keep their positions, both on success and when the comparator throws. The string-list
 * tests check only observable values, key names and counts.
 */
#include "common/workspace_list_access.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/workspace.h"
#include "common/workspace_string_list.h"
#include "common/workspace_test_support.h"

namespace tolvan {
namespace {

using testing_support::ChildNames;
using testing_support::KeyNames;

// The four-digit padding is a minimum, not a width limit: 10000 and 123456 keep all their digits.
TEST(WorkspaceListAccessTest, ItemNameFormat) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {{0, "ProtectRule_0000"},
                        {7, "ProtectRule_0007"},
                        {123, "ProtectRule_0123"},
                        {9999, "ProtectRule_9999"},
                        {10000, "ProtectRule_10000"},
                        {123456, "ProtectRule_123456"}};
  for (const Case& c : cases) EXPECT_EQ(FormatItemName("ProtectRule", c.number), c.name);
}

TEST(WorkspaceListAccessTest, ListNodeIsBelowTheParent) {
  CWorkspace ws;
  // The list node's path is the parent path, the list name and "::", so a root parent gives just
  // "List::".
  CWorkspaceListAccess rules(ws.GetAccess("Setting"), "ProtectRule");
  EXPECT_EQ(rules.GetPath(), "Setting::ProtectRule::");
  EXPECT_EQ(rules.GetPrefix(), "ProtectRule");
  CWorkspaceListAccess top(ws.GetAccess(""), "List");
  EXPECT_EQ(top.GetPath(), "List::");
}

TEST(WorkspaceListAccessTest, AddItemFillsTheLowestGapAndAppends) {
  CWorkspace ws;
  CWorkspaceListAccess list(ws.GetAccess("Setting"), "ProtectRule");
  for (int i = 0; i < 4; ++i) list.AddItem().SetInt("n", i);
  // This frees number 2, which is now the smallest number not taken by ProtectRule_0000, _0001 or
  // _0003.
  list.RemoveItem(2);  // ProtectRule_0002
  CWorkspaceAccess added = list.AddItem();
  EXPECT_EQ(added.GetNodeName(), "ProtectRule_0002");
  // The reused name goes to the end of the child order, so index follows position and not the
  // number in the name.
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"ProtectRule_0000", "ProtectRule_0001",
                                                        "ProtectRule_0003", "ProtectRule_0002"}));
  EXPECT_EQ(list.GetItem(3).GetNodeName(), "ProtectRule_0002");
}

TEST(WorkspaceListAccessTest, ItemNamesCollideIgnoringCase) {
  CWorkspace ws;
  // "l_0000" matches prefix "L" ignoring case and takes 0, while "x_0001" has another prefix and
  // takes nothing, so 1 is free.
  ws.GetAccess("L::l_0000").SetString("k", "v");
  ws.GetAccess("L::x_0001").SetString("k", "v");
  CWorkspaceListAccess list(ws.GetAccess(""), "L");
  EXPECT_EQ(list.AddItem().GetNodeName(), "L_0001");
}

TEST(WorkspaceListAccessTest, IndexOutsideTheListThrows) {
  CWorkspace ws;
  CWorkspaceListAccess list(ws.GetAccess(""), "L");
  list.AddItem();
  // With one item the only valid index is 0, so both -1 and 1 fall outside 0..0.
  EXPECT_THROW(list.GetItem(-1), std::invalid_argument);
  EXPECT_THROW(list.GetItem(1), std::invalid_argument);
  EXPECT_THROW(list.RemoveItem(1), std::invalid_argument);
  EXPECT_NO_THROW(list.GetItem(0));
}

TEST(WorkspaceListAccessTest, ConcurrentAddsNeverShareAName) {
  CWorkspace ws;
  CWorkspaceListAccess list(ws.GetAccess("Setting"), "ProtectRule");
  // Each AddItem picks and creates its name under the lock, so the later SetString in a separate
  // call cannot collide.
  auto adder = [&list] {
    for (int i = 0; i < 200; ++i) list.AddItem().SetString("Name", "x");
  };
  std::thread a(adder);
  std::thread b(adder);
  a.join();
  b.join();
  std::vector<std::string> names = ChildNames(list);
  EXPECT_EQ(names.size(), 400u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 400u);
}

// Reads the "Name" key of every item in position order.
std::vector<std::string> Contents(const CWorkspaceListAccess& list) {
  std::vector<std::string> values;
  for (int i = 0; i < list.GetChildCount(); ++i) values.push_back(list.GetItem(i).GetString("Name"));
  return values;
}

TEST(WorkspaceListAccessTest, SortMovesContentsAndKeepsNames) {
  CWorkspace ws;
  CWorkspaceListAccess list(ws.GetAccess("Setting"), "ProtectRule");
  const char* values[] = {"B", "A", "A"};
  for (const char* v : values) {
    CWorkspaceAccess item = list.AddItem();
    item.SetString("Name", v);
    // Order records the creation position 0, 1, 2, which shows afterwards where each equal "A"
    // came from.
    item.SetString("Order", std::to_string(list.GetChildCount() - 1));
  }
  list.Sort(CWorkspaceListAccessSimpleSort({"Name"}));
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"A", "A", "B"}));
  // Equal items end reversed compared to their previous order.
  EXPECT_EQ(list.GetItem(0).GetString("Order"), "2");
  EXPECT_EQ(list.GetItem(1).GetString("Order"), "1");
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"ProtectRule_0000", "ProtectRule_0001",
                                                        "ProtectRule_0002"}));
}

TEST(WorkspaceListAccessTest, SortByRelativeKeyPaths) {
  CWorkspace ws;
  CWorkspaceListAccess list(ws.GetAccess(""), "L");
  const char* titles[] = {"c", "a", "b", "a"};
  // Writing through a relative key path creates the EditInfo and Description nodes inside each
  // item.
  for (const char* t : titles) list.AddItem().SetString("EditInfo::Description::Title", t);
  list.Sort(CWorkspaceListAccessSimpleSort({"EditInfo::Description::Title"}));
  std::vector<std::string> got;
  for (int i = 0; i < list.GetChildCount(); ++i) {
    got.push_back(list.GetItem(i).GetString("EditInfo::Description::Title"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "a", "b", "c"}));
}

class ThrowingSort : public CWorkspaceListAccessSortBase {
 public:
  mutable int calls = 0;
  int Compare(const CWorkspaceAccess& first, const CWorkspaceAccess& second) const override {
    // The second call comes while item 2's content is held in the scratch item. With d c b a, the
    // first call moves d past c, and the next insertion starts with b taken out.
    if (++calls == 2) throw std::runtime_error("comparator failed");
    return first.GetString("Name") > second.GetString("Name");
  }
};

TEST(WorkspaceListAccessTest, FailingComparatorLosesNoItemAndLeavesNoScratch) {
  CWorkspace ws;
  CWorkspaceListAccess list(ws.GetAccess(""), "L");
  const char* values[] = {"d", "c", "b", "a"};
  for (const char* v : values) list.AddItem().SetString("Name", v);
  ThrowingSort sort;
  // The catch returns b to its hole at position 2 and removes the scratch item, so four items
  // remain.
  EXPECT_THROW(list.Sort(sort), std::runtime_error);
  std::vector<std::string> got = Contents(list);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{"a", "b", "c", "d"}));
}

// The values are stored as keys of one node, named with the list name and a four-digit number.
TEST(WorkspaceStringListTest, AddFindAndPrefix) {
  CWorkspace ws;
  CWorkspaceStringList paths(ws.GetAccess("Rule::ProtectInfo"), "ProtectPathList");
  EXPECT_EQ(paths.GetPath(), "Rule::ProtectInfo::ProtectPathList::");
  paths.Add("C:\\Data\\");
  paths.Add("C:\\Temp\\");
  std::vector<std::string> names;
  paths.GetKeyNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ProtectPathList_0000", "ProtectPathList_0001"}));
  EXPECT_EQ(paths.FindPrefix("c:\\data\\file.txt", 0), 0);
  EXPECT_EQ(paths.FindPrefix("c:\\temp\\", 1), 1);
  EXPECT_EQ(paths.FindPrefix("c:\\other\\x", 0), -1);
  // Exact Find misses a value that differs only in case when its last argument is 0, and finds it
  // with 1.
  EXPECT_EQ(paths.Find("c:\\temp\\", 0), -1);
  EXPECT_EQ(paths.Find("c:\\temp\\", 1), 1);
}

TEST(WorkspaceStringListTest, UniqueAddIgnoringCaseKeepsOneElement) {
  CWorkspace ws;
  CWorkspaceStringList programs(ws.GetAccess("Rule::ProtectInfo"), "AcceptProgramList");
  // The second Add differs only in case and leaves the count at 1, while the third Add with a last
  // argument of 0 adds it.
  programs.Add("/usr/bin/Editor", 1, 1);
  programs.Add("/usr/bin/editor", 1, 1);
  EXPECT_EQ(programs.GetCount(), 1);
  programs.Add("/usr/bin/editor", 1, 0);
  EXPECT_EQ(programs.GetCount(), 2);
}

TEST(WorkspaceStringListTest, IndexedAccessAndGaps) {
  CWorkspace ws;
  CWorkspaceStringList list(ws.GetAccess(""), "S");
  list.Add("a");
  list.Add("b");
  list.Add("c");
  // Removing index 0 drops S_0000 ("a"), so SetAt(0) then changes S_0001 from "b" to "B".
  list.RemoveAt(0);
  list.SetAt(0, "B");
  list.Add("d");  // takes S_0000, appended last
  std::vector<std::string> values;
  list.GetAll(values);
  EXPECT_EQ(values, (std::vector<std::string>{"B", "c", "d"}));
  std::vector<std::string> names;
  list.GetKeyNames(names);
  // Element order is key order, so S_0000 comes last and GetAt(2) reads "d".
  EXPECT_EQ(names, (std::vector<std::string>{"S_0001", "S_0002", "S_0000"}));
  EXPECT_EQ(list.GetAt(2), "d");
  EXPECT_THROW(list.GetAt(3), std::invalid_argument);
  EXPECT_THROW(list.SetAt(-1, "x"), std::invalid_argument);
  EXPECT_THROW(list.RemoveAt(3), std::invalid_argument);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
}  // namespace tolvan
