/*
 * Tests RegistryStore, the SQLite-backed registry, on a fresh store file per test that the fixture
 * opens read-write and removes with its folder afterwards. Writes go through the fixture's store_.
 * Reads often go through a second, read-only connection on the same file, using Read's two
 * QueryValue calls: the first for the size, the second for the bytes. The cases cover round trips
 * of each value type, names that ignore case, the default value, refused input and the limits,
 * error texts, deleting subtrees, concurrent connections, damaged or foreign files, a missing
 * file, reading as another user and MayWriteRegistry's rule.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/atomic_file.h"

namespace tolvan::platform {
namespace {

using Mode = RegistryStore::Mode;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kHku = RegistryRoot::kUsers;

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a string literal.
    char templ[] = "/tmp/tolvan_registry_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    path_ = dir_ + "/Registry.db";
    std::string error;
    // The file does not exist yet in the fresh folder, so this read-write open is what creates it.
    store_ = RegistryStore::Open(path_, Mode::kReadWrite, &error);
    ASSERT_TRUE(store_) << error;
  }
  void TearDown() override {
    // Closes the connection before the folder and the database file in it are removed.
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Type and bytes of a value, or type 0 when it cannot be read.
  static std::pair<uint32_t, std::string> Read(RegistryReader& reader, RegistryRoot root,
                                               std::string_view path, std::string_view name) {
    // Failures come back as type 0 with a marker text, and 0 is none of the five known types, so
    // callers can test .first == 0.
    auto key = reader.OpenKey(root, path);
    if (!key) return {0, "<no key>"};
    uint32_t type = 0;
    size_t size = 0;
    // A null buffer of capacity 0 asks only for the size; any nonzero return means the key has no
    // such value.
    if (key->QueryValue(name, &type, nullptr, 0, &size) != 0) return {0, "<no value>"};
    std::string data(size, '\0');
    size_t again = 0;
    // The second call gets a buffer of exactly the reported size; a different size on this call
    // means the value was replaced between the two calls, as can happen in the concurrent test.
    if (key->QueryValue(name, &type, data.data(), data.size(), &again) != 0 || again != size)
      return {0, "<changed>"};
    return {type, data};
  }

  // Writes each code unit low byte first, with no conversion: u"A" (0x0041) gives 41 00, plus the
  // terminator 00 00, which makes 4 bytes.
  static std::string Utf16(std::u16string_view text, bool terminate = true) {
    std::string bytes;
    for (char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    if (terminate) bytes.append(2, '\0');
    return bytes;
  }

  std::string dir_, path_;
  std::unique_ptr<RegistryStore> store_;
};

// The reader opens once, before any write, so it has to see later commits without reopening. The
// cases include empty data and data of exactly kRegistryMaxDataBytes. The multi-string is "one",
// "two" and a final empty terminator, all in UTF-16.
TEST_F(RegistryStoreTest, EveryTypeRoundTripsThroughAReadOnlyConnection) {
  const struct {
    uint32_t type;
    std::string data;
  } cases[] = {
      {kRegSz, Utf16(u"C:\\Program Files\\App\\app.exe")},
      {kRegExpandSz, Utf16(u"%SystemRoot%\\x.exe")},
      {kRegBinary, std::string("\x00\x01\xFF\x7F\x00", 5)},
      {kRegDword, std::string("\x78\x56\x34\x12", 4)},
      {kRegMultiSz, Utf16(u"one") + Utf16(u"two") + std::string(2, '\0')},
      {kRegSz, ""},
      {kRegBinary, ""},
      {kRegBinary, std::string(kRegistryMaxDataBytes, '\x5A')},
  };
  std::string error;
  auto reader = RegistryStore::Open(path_, Mode::kReadOnly, &error);
  ASSERT_TRUE(reader) << error;
  int i = 0;
  for (const auto& c : cases) {
    // Gives each case its own name, Value0 to Value7, so no case overwrites another.
    std::string name = "Value" + std::to_string(i++);
    ASSERT_EQ(store_->SetValue(kHklm, "SOFTWARE\\Orvantis", name, c.type, c.data, &error),
              RegistryStatus::kOk)
        << error;
    EXPECT_EQ(Read(*reader, kHklm, "SOFTWARE\\Orvantis", name),
              std::make_pair(c.type, c.data))
        << name;
  }
  // Writing again replaces type and data.
  ASSERT_EQ(store_->SetValue(kHklm, "SOFTWARE\\Orvantis", "Value0", kRegDword,
                             std::string(4, '\x01'), &error),
            RegistryStatus::kOk);
  // The same name now reads back as a DWORD, so the write replaced the type as well as the bytes.
  EXPECT_EQ(Read(*reader, kHklm, "SOFTWARE\\Orvantis", "Value0"),
            std::make_pair(kRegDword, std::string(4, '\x01')));
  // A read-only connection reports a write as kAccessDenied, not kFailed.
  EXPECT_EQ(reader->SetValue(kHklm, "SOFTWARE", "x", kRegSz, "", &error),
            RegistryStatus::kAccessDenied);
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  std::string error;
  ASSERT_EQ(store_->SetValue(kHklm, "SOFTWARE\\Orvantis\\Tolvan", "InstallDir", kRegSz,
                             Utf16(u"/opt"), &error),
            RegistryStatus::kOk);
  // Same key and value under other casing, so this updates the one value instead of making a
  // second.
  ASSERT_EQ(store_->SetValue(kHklm, "software\\ORVANTIS\\tolvan", "INSTALLDIR", kRegSz,
                             Utf16(u"/usr"), &error),
            RegistryStatus::kOk);
  EXPECT_EQ(Read(*store_, kHklm, "Software\\orvantis\\TOLVAN", "installdir").second,
            Utf16(u"/usr"));
  // Enumeration shows a single subkey, spelled as it was first created.
  auto key = store_->OpenKey(kHklm, "SOFTWARE");
  ASSERT_TRUE(key);
  std::string name;
  ASSERT_EQ(key->EnumerateSubkey(0, &name), 0);
  EXPECT_EQ(name, "Orvantis");
  // -1 marks an index past the last entry.
  EXPECT_EQ(key->EnumerateSubkey(1, &name), -1);
  key = store_->OpenKey(kHklm, "SOFTWARE\\ORVANTIS\\TOLVAN");
  ASSERT_TRUE(key);
  ASSERT_EQ(key->EnumerateValue(0, &name), 0);
  EXPECT_EQ(name, "InstallDir");
  EXPECT_EQ(key->EnumerateValue(1, &name), -1);
  // HKU is a tree of its own.
  EXPECT_EQ(store_->OpenKey(kHku, "SOFTWARE"), nullptr);
}

TEST_F(RegistryStoreTest, TheDefaultValueHasTheEmptyName) {
  std::string error;
  ASSERT_EQ(store_->SetValue(kHku, "1000\\Software\\Classes\\.txt", "", kRegSz,
                             Utf16(u"txtfile"), &error),
            RegistryStatus::kOk);
  EXPECT_EQ(Read(*store_, kHku, "1000\\Software\\Classes\\.txt", ""),
            std::make_pair(kRegSz, Utf16(u"txtfile")));
  auto key = store_->OpenKey(kHku, "1000\\Software\\Classes\\.txt");
  // Preset to "x" so the check below proves EnumerateValue overwrote it with the empty name.
  std::string name = "x";
  ASSERT_EQ(key->EnumerateValue(0, &name), 0);
  EXPECT_EQ(name, "");
  ASSERT_EQ(store_->DeleteValue(kHku, "1000\\Software\\Classes\\.txt", "", &error),
            RegistryStatus::kOk);
  // After the delete, Read reports type 0.
  EXPECT_EQ(Read(*store_, kHku, "1000\\Software\\Classes\\.txt", "").first, 0u);
}

TEST_F(RegistryStoreTest, BadInputIsRefusedAndWritesNothing) {
  // One unit over the limit; the check at the end shows that exactly 255 units pass.
  const std::string long_name(kRegistryMaxNameUnits + 1, 'n');
  const struct {
    const char* what;
    std::string path;
    std::string name;
    uint32_t type;
    std::string data;
    RegistryStatus expected;
  } cases[] = {
      {"NUL in key", std::string("A\0B", 3), "v", kRegSz, "", RegistryStatus::kInvalidName},
      {"NUL in value name", "A", std::string("v\0w", 3), kRegSz, "",
       RegistryStatus::kInvalidName},
      {"backslash in value name", "A", "v\\w", kRegSz, "", RegistryStatus::kInvalidName},
      {"empty key part", "A\\\\B", "v", kRegSz, "", RegistryStatus::kInvalidName},
      {"leading backslash", "\\A", "v", kRegSz, "", RegistryStatus::kInvalidName},
      {"trailing backslash", "A\\", "v", kRegSz, "", RegistryStatus::kInvalidName},
      {"long key name", "A\\" + long_name, "v", kRegSz, "", RegistryStatus::kInvalidName},
      {"long value name", "A", long_name, kRegSz, "", RegistryStatus::kInvalidName},
      {"unknown type 0", "A", "v", 0, "", RegistryStatus::kBadType},
      {"unknown type 11 (QWORD)", "A", "v", 11, std::string(8, 'q'), RegistryStatus::kBadType},
      {"data over 1 MiB", "A", "v", kRegBinary, std::string(kRegistryMaxDataBytes + 1, 'x'),
       RegistryStatus::kTooLarge},
      {"short DWORD", "A", "v", kRegDword, "abc", RegistryStatus::kBadData},
      {"odd string", "A", "v", kRegSz, "abc", RegistryStatus::kBadData},
  };
  // Each refused call must return its own status and also fill `error`.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(store_->SetValue(kHklm, c.path, c.name, c.type, c.data, &error), c.expected)
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // An empty path opens the root. Finding no subkey there proves no refused call left a partial
  // key, such as "A" from a bad "A\\B".
  auto root = store_->OpenKey(kHklm, "");
  ASSERT_TRUE(root);
  std::string name;
  EXPECT_EQ(root->EnumerateSubkey(0, &name), -1) << "created " << name;
  // Exactly at the limits is fine.
  std::string error;
  EXPECT_EQ(store_->SetValue(kHklm, std::string(kRegistryMaxNameUnits, 'k'),
                             std::string(kRegistryMaxNameUnits, 'v'), kRegSz, "", &error),
            RegistryStatus::kOk)
      << error;
}

TEST_F(RegistryStoreTest, ErrorsNameTheKey) {
  std::string error;
  EXPECT_EQ(store_->DeleteValue(kHklm, "SOFTWARE\\Missing", "Gone", &error),
            RegistryStatus::kNotFound);
  // Error texts start the key with the root's short name, HKLM or HKU.
  EXPECT_NE(error.find("HKLM\\SOFTWARE\\Missing"), std::string::npos) << error;
  EXPECT_EQ(store_->DeleteKey(kHku, "1000\\Nothing", &error), RegistryStatus::kNotFound);
  EXPECT_NE(error.find("HKU\\1000\\Nothing"), std::string::npos) << error;
  // The root itself cannot be deleted and is reported as access denied.
  EXPECT_EQ(store_->DeleteKey(kHklm, "", &error), RegistryStatus::kAccessDenied);
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsTree) {
  std::string error;
  ASSERT_EQ(store_->SetValue(kHklm, "A\\B\\C", "v", kRegSz, "", &error), RegistryStatus::kOk);
  ASSERT_EQ(store_->SetValue(kHklm, "A\\B", "w", kRegSz, "", &error), RegistryStatus::kOk);
  ASSERT_EQ(store_->SetValue(kHklm, "A\\D", "x", kRegSz, "", &error), RegistryStatus::kOk);
  // A lower-case path deletes "A\\B" together with "C" below it, while the sibling "A\\D" stays.
  ASSERT_EQ(store_->DeleteKey(kHklm, "a\\b", &error), RegistryStatus::kOk) << error;
  EXPECT_EQ(store_->OpenKey(kHklm, "A\\B"), nullptr);
  EXPECT_EQ(store_->OpenKey(kHklm, "A\\B\\C"), nullptr);
  EXPECT_EQ(Read(*store_, kHklm, "A\\D", "x").first, kRegSz);
  // A key created again starts empty.
  ASSERT_EQ(store_->CreateKey(kHklm, "A\\B", &error), RegistryStatus::kOk);
  std::string name;
  // The recreated key has none of the old "w" value.
  EXPECT_EQ(store_->OpenKey(kHklm, "A\\B")->EnumerateValue(0, &name), -1);
}

TEST_F(RegistryStoreTest, ConcurrentWritersAndReadersSeeWholeValues) {
  // Two writer connections and two reader connections on the same file, as the owner,
  // a root tool and the judges would have.
  constexpr int kWrites = 150;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  auto writer = [&](int id) {
    std::string error;
    auto store = RegistryStore::Open(path_, Mode::kReadWrite, &error);
    if (!store) {
      ++bad;
      return;
    }
    for (int i = 0; i < kWrites; ++i) {
      // Each writer fills its data with one letter ('a' or 'b') at a length of 64 + i, so a mix of
      // writers or a cut write shows as mixed letters or as fewer than 64 bytes.
      std::string data(64 + i, static_cast<char>('a' + id));
      // i % 5 cycles through five names, so v0 is rewritten on every fifth write.
      if (store->SetValue(kHklm, "SOFTWARE\\Shared", "v" + std::to_string(i % 5), kRegBinary,
                          data, &error) != RegistryStatus::kOk)
        ++bad;
    }
  };
  auto reader = [&] {
    std::string error;
    auto store = RegistryStore::Open(path_, Mode::kReadOnly, &error);
    if (!store) {
      ++bad;
      return;
    }
    while (!done) {
      auto [type, data] = Read(*store, kHklm, "SOFTWARE\\Shared", "v0");
      // Type 0 means the value is not there yet or changed between the two queries; neither counts
      // as a read.
      if (type == 0) continue;
      ++reads;
      // A value is always one writer's whole write.
      if (type != kRegBinary || data.size() < 64 ||
          data.find_first_not_of(data[0]) != std::string::npos)
        ++bad;
    }
  };
  std::thread r1(reader), r2(reader);
  std::thread w1(writer, 0), w2(writer, 1);
  w1.join();
  w2.join();
  // Set only after both writers have joined, so the readers keep reading for the whole run of
  // writes.
  done = true;
  r1.join();
  r2.join();
  EXPECT_EQ(bad, 0);
  // Guards against a run in which the readers never saw a value and so checked nothing.
  EXPECT_GT(reads, 0);
}

TEST_F(RegistryStoreTest, ADamagedOrForeignFileIsNeverReplaced) {
  std::string error;
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(store_->SetValue(kHklm, "SOFTWARE\\K" + std::to_string(i), "v", kRegBinary,
                               std::string(200, 'x'), &error),
              RegistryStatus::kOk);
  // Closes the fixture's connection before the file is overwritten in place.
  store_.reset();
  // Damage in place: the file header, then a page in the middle.
  for (off_t offset : {off_t{0}, off_t{4096}}) {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string garbage(512, '\x42');
    ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), offset),
              static_cast<ssize_t>(garbage.size()));
    close(fd);
    std::string before;
    // Snapshot before the opens, compared after them, to show that neither mode rewrote the
    // damaged file. 1 << 24 caps the read at 16 MiB.
    ASSERT_EQ(ReadWholeFile(path_, 1 << 24, &before, nullptr), 0);
    for (Mode mode : {Mode::kReadWrite, Mode::kReadOnly}) {
      RegistryStatus status = RegistryStatus::kOk;
      auto store = RegistryStore::Open(path_, mode, &error, &status);
      // A read-only open after damage past the header may succeed; the key lookup runs but its
      // result is not checked.
      if (mode == Mode::kReadOnly && offset != 0 && store) {
        // A reader does not check every page at open; it meets the damage when it reads.
        auto key = store->OpenKey(kHklm, "SOFTWARE\\K40");
        continue;
      }
      // Otherwise the open must fail with kDamaged, and the error must name the file.
      EXPECT_EQ(store, nullptr) << offset;
      EXPECT_EQ(status, RegistryStatus::kDamaged) << offset << " " << error;
      EXPECT_NE(error.find(path_), std::string::npos) << error;
    }
    std::string after;
    ASSERT_EQ(ReadWholeFile(path_, 1 << 24, &after, nullptr), 0);
    EXPECT_EQ(after, before) << "the damaged store was changed";
  }

  // A healthy SQLite file that is not ours.
  const std::string foreign = dir_ + "/foreign.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  RegistryStatus status = RegistryStatus::kOk;
  // A healthy SQLite database without the store's layout is refused as kDamaged.
  EXPECT_EQ(RegistryStore::Open(foreign, Mode::kReadWrite, &error, &status), nullptr);
  EXPECT_EQ(status, RegistryStatus::kDamaged) << error;
}

TEST_F(RegistryStoreTest, AMissingStoreIsCreatedOnlyForWriting) {
  const std::string missing = dir_ + "/missing.db";
  std::string error;
  RegistryStatus status = RegistryStatus::kOk;
  EXPECT_EQ(RegistryStore::Open(missing, Mode::kReadOnly, &error, &status), nullptr);
  EXPECT_EQ(status, RegistryStatus::kNotFound);
  // The failed read-only open left no file behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(RegistryStoreTest, EveryLocalUserCanReadTheStore) {
  // Only root can switch the child process to another uid.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: reads the store as another user";
  std::string error;
  ASSERT_EQ(store_->SetValue(kHklm, "SOFTWARE\\Orvantis", "Open", kRegDword,
                             std::string("\x01\x00\x00\x00", 4), &error),
            RegistryStatus::kOk);
  // mkdtemp made the folder 0700; 0755 lets another uid reach the database file.
  chmod(dir_.c_str(), 0755);
  store_.reset();  // no writer open: the reader finds no shared-memory file to join
  // Forks so that the change of uid stays in the child, and the exit code reports which step
  // failed (2 to 5).
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setgid comes first because once the uid is dropped the process may no longer change its gid.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto reader = RegistryStore::Open(path_, Mode::kReadOnly, nullptr);
    if (!reader) _exit(3);
    if (Read(*reader, kHklm, "SOFTWARE\\Orvantis", "Open").first != kRegDword) _exit(4);
    // The other user must not manage to write: either the open fails or SetValue does not return
    // kOk.
    auto writer = RegistryStore::Open(path_, Mode::kReadWrite, nullptr);
    if (writer && writer->SetValue(kHklm, "X", "y", kRegSz, "", nullptr) == RegistryStatus::kOk)
      _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  // Exit code 0 means the child's read worked and its write did not.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Uid 1000 may write only where HKU's first path part is exactly "1000": "10000" and "100" show
// that a common prefix is not enough, and the bare HKU root is refused.
TEST(RegistryWriteRights, RootEverywhereUsersInTheirOwnHive) {
  const struct {
    uint32_t uid;
    RegistryRoot root;
    const char* path;
    bool may;
  } cases[] = {
      {0, kHklm, "SOFTWARE", true},
      {0, kHku, "1000\\Software", true},
      {1000, kHklm, "SOFTWARE", false},
      {1000, kHku, "1000", true},
      {1000, kHku, "1000\\Software", true},
      {1000, kHku, "10000\\Software", false},
      {1000, kHku, "100\\Software", false},
      {1000, kHku, "1001", false},
      {1000, kHku, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MayWriteRegistry(c.uid, c.root, c.path), c.may) << c.uid << " " << c.path;
}

}  // namespace
}  // namespace tolvan::platform
