/*
 * Tests the account readers: IsEnabledAccount against a table of shells and lock states,
 * FileAccountSource on fixture files for shadow parsing, malformed lines and the limit, and
 * SystemAccountSource against the real database.
 */
#include "platform/account_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/account_fixture_testing.h"

namespace tolvan::platform {
namespace {

TEST(IsEnabledAccountTest, ShellAndShadowDecide) {
  struct Case {
    const char* shell;
    std::optional<bool> locked;
    bool enabled;
  } cases[] = {
      {"/bin/bash", false, true},
      {"/bin/bash", std::nullopt, true},  // shadow not readable: the shell decides
      {"", false, true},                  // an empty shell is /bin/sh
      {"/usr/sbin/nologin", false, false},
      {"/sbin/nologin", std::nullopt, false},
      {"/bin/false", false, false},
      {"/bin/bash", true, false},
  };
  // Each case varies only the shell and the lock state; the failure message prints 2 when the lock
  // state is unknown.
  for (const Case& c : cases) {
    LocalAccount account{"a", 1000, "/home/a", c.shell, c.locked};
    EXPECT_EQ(IsEnabledAccount(account), c.enabled) << c.shell << " " << c.locked.value_or(2);
  }
}

TEST(FileAccountSourceTest, LockedPasswordsFromTheShadowFile) {
  test_support::AccountFixture fixture;
  // Only the plain hash and the empty field count as unlocked; "!!" is locked because just its
  // first character is checked.
  const char* passwords[] = {"$y$hash", "!$y$hash", "!", "*", "", "!!"};
  bool locked[] = {false, true, true, true, false, true};
  for (int i = 0; i < 6; ++i)
    fixture.AddAccount("u" + std::to_string(i), 1000 + i, "home/u", "/bin/sh", passwords[i]);
  std::vector<LocalAccount> accounts = fixture.Source().Accounts(10);
  ASSERT_EQ(accounts.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(accounts[i].password_locked, locked[i]) << passwords[i];
}

TEST(FileAccountSourceTest, ReadsAccountsWithTheirShadowLines) {
  test_support::AccountFixture fixture;
  fixture.AddAccount("anna", 1000, "home/anna");
  fixture.AddAccount("bo", 1001, "home/bo", "/usr/sbin/nologin", "!");
  // passwd.extra is never read, since the source reads etc/passwd only, so exactly two accounts
  // remain.
  fixture.Write("etc/passwd.extra", "");
  std::vector<LocalAccount> accounts = fixture.Source().Accounts(10);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "anna");
  EXPECT_EQ(accounts[0].uid, 1000u);
  EXPECT_EQ(accounts[0].home, fixture.Root() + "/home/anna");
  EXPECT_EQ(accounts[0].password_locked, std::optional<bool>(false));
  EXPECT_EQ(accounts[1].shell, "/usr/sbin/nologin");
  EXPECT_FALSE(IsEnabledAccount(accounts[1]));
}

TEST(FileAccountSourceTest, MalformedLinesAreSkippedAndTheLimitHolds) {
  test_support::AccountFixture fixture;
  // Only two lines here are accounts: the empty line and "too:few:fields" lack seven fields, the
  // empty and non-numeric uids and the empty name are skipped, and the 70000-character line
  // exceeds the 64 KiB limit. The odd name, with a non-ASCII byte and a tab, is kept byte for
  // byte.
  fixture.Write("etc/passwd",
                "\n"
                "too:few:fields\n"
                "nouid:x::0::/home/x:/bin/sh\n"
                "baduid:x:12ab:0::/home/x:/bin/sh\n"
                ":x:5:5::/home/x:/bin/sh\n" +
                    std::string(70000, 'x') + ":x:1:1::/h:/bin/sh\n"
                "odd name \xff\t:x:7:7::/home/odd:/bin/sh\n"
                "last:x:8:8::/home/last:/bin/sh\n");
  std::vector<LocalAccount> accounts = fixture.Source().Accounts(10);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "odd name \xff\t");
  EXPECT_FALSE(accounts[0].password_locked.has_value());  // no shadow file
  // A limit of 1 stops after the first account read.
  EXPECT_EQ(fixture.Source().Accounts(1).size(), 1u);
}

TEST(FileAccountSourceTest, MissingFilesGiveNoAccounts) {
  FileAccountSource source("/nonexistent/passwd", "/nonexistent/shadow", true);
  EXPECT_TRUE(source.Accounts(10).empty());
}

TEST(SystemAccountSourceTest, RootIsAmongTheAccounts) {
  SystemAccountSource source;
  // The limit is large enough to read the whole database, so uid 0 is found wherever it sits.
  std::vector<LocalAccount> accounts = source.Accounts(100000);
  bool root = false;
  for (const LocalAccount& account : accounts) root = root || (account.uid == 0);
  EXPECT_TRUE(root);
  EXPECT_EQ(source.MaySearchAllAccounts(), geteuid() == 0);
}

}  // namespace
}  // namespace tolvan::platform
