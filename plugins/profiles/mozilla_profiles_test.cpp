/*
 * Checks the profiles.ini parser on mixed, broken and oversized text, and the folder resolution
 * inside a fixture home.
 */
#include "plugins/profiles/mozilla_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::string_literals;

#include "platform/account_fixture_testing.h"

namespace tolvan::profiles {
namespace {

namespace fs = std::filesystem;

TEST(ParseProfilesIniTest, ProfileSectionsOnly) {
  std::vector<ProfileEntry> entries = ParseProfilesIni(
      "[General]\nStartWithLastProfile=1\n\n"
      "[Profile1]\r\nName=work\r\nIsRelative=1\r\nPath=abcd.work\r\n"
      "[Install4F96D1932A9F858E]\nDefault=abcd.work\nPath=not-a-profile\n"
      "[Profile0]\n  Path = /home/anna/elsewhere \nIsRelative=0\n"
      "[Profile2]\nName=no path\n"
      "; comment\n[Profile3\nPath=broken-section\n"
      "garbage without equals\n"
      "[Profile4]\nPath=last\n");
  // Kept, in file order: Profile1, Profile0 and Profile4. Dropped: the Install section's Path,
  // Profile2 without a Path, everything under Profile3's unclosed header, and the line with no
  // "=".
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "abcd.work");
  EXPECT_TRUE(entries[0].relative);
  // Spaces around key and value are trimmed away, and so are the CRLF endings.
  EXPECT_EQ(entries[1].path, "/home/anna/elsewhere");
  EXPECT_FALSE(entries[1].relative);
  EXPECT_EQ(entries[2].path, "last");
}

TEST(ParseProfilesIniTest, MalformedTextGivesWhatItCan) {
  EXPECT_TRUE(ParseProfilesIni("").empty());
  // The junk line does not start with "[" and no profile section is open, so it is skipped.
  EXPECT_TRUE(ParseProfilesIni("\0\0\xff[[[]]]==\n"s).empty());
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "[Profile" + std::to_string(i) + "]\nPath=p\n";
  // 5000 sections are cut to kMaxProfiles, 1000.
  EXPECT_EQ(ParseProfilesIni(many).size(), kMaxProfiles);
}

TEST(MozillaProfileFoldersTest, ConfinedExistingFoldersInFileOrder) {
  test_support::AccountFixture fixture;
  std::string home = fixture.AddAccount("anna", 1000, "home/anna");
  fixture.Folder("home/anna/.mozilla/firefox/b.default");
  fixture.Folder("home/anna/.mozilla/firefox/a.work");
  fixture.Folder("home/anna/abs");
  fixture.Folder("home/bo/theirs");
  fixture.Write("home/anna/.mozilla/firefox/profiles.ini",
                "[Profile0]\nPath=b.default\n"
                "[Profile1]\nPath=a.work\nIsRelative=1\n"
                "[Profile2]\nPath=" + home + "/abs\nIsRelative=0\n"
                "[Profile3]\nPath=../../../bo/theirs\n"
                "[Profile4]\nPath=" + fixture.Root() + "/home/bo/theirs\nIsRelative=0\n"
                "[Profile5]\nPath=missing\n");
  platform::HomeReader reader(fs::canonical(home).string(), 1000);
  std::string real = fs::canonical(home).string();
  // Only the first three entries come back, under the canonical home. Profile3 climbs into bo's
  // home, Profile4 names bo's home absolutely, and Profile5 does not exist.
  EXPECT_EQ(MozillaProfileFolders(reader, ".mozilla/firefox"),
            (std::vector<std::string>{real + "/.mozilla/firefox/b.default",
                                      real + "/.mozilla/firefox/a.work", real + "/abs"}));
  // No .thunderbird folder gives an empty list, not an error.
  EXPECT_TRUE(MozillaProfileFolders(reader, ".thunderbird").empty());
}

}  // namespace
}  // namespace tolvan::profiles
