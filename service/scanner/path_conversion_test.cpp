/*
 * Tests the path text helpers, CNtPathConverter and CScannerProcessInfo against fakes. FakeDevices
 * supplies a fixed device map and counts how often ListDrives is called, so tests can see when the
 * converter reads it. FakeProcesses answers only for the one identity stored in facts_ and records
 * the identity it was asked to terminate.
 */
#include <gtest/gtest.h>

#include "service/scanner/nt_path_converter.h"
#include "service/scanner/path_text.h"
#include "service/scanner/scanner_process_info.h"

namespace tolvan {
namespace {

// A device map as a machine with drives would give it; counts how often it is read.
class FakeDevices : public platform::DeviceMap {
 public:
  // Each call bumps `lists`, which shows whether a conversion read the map or used the cached
  // copy.
  std::vector<platform::DeviceMapping> ListDrives() override {
    ++lists;
    return drives;
  }
  // Matches the drive text exactly, so a lookup by "c:" would not find "C:".
  std::string QueryDevice(const std::string& drive) override {
    for (const auto& d : drives)
      if (d.drive == drive) return d.device;
    return {};
  }
  // The entries overlap on purpose: Volume1 is a prefix of both Volume10 and Volume1\Mounted,
  // which exercises the separator rule and the longest-match rule.
  std::vector<platform::DeviceMapping> drives = {
      {"\\Device\\HarddiskVolume1", "C:"},
      {"\\Device\\HarddiskVolume10", "E:"},
      {"\\Device\\HarddiskVolume1\\Mounted", "M:"},
      {"\\Device\\Mup", "U:"},
  };
  int lists = 0;
};

// The table pins the expected edge results: a dot inside a directory name still yields an
// extension, and text with no dot or separator is returned whole as both name and extension.
TEST(PathText, NameParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
    const char* directory;
    const char* drive;
  } cases[] = {
      {"C:\\Dir\\File.txt", "File.txt", "txt", "C:\\Dir\\", "C:"},
      {"/home/a/x.tar.gz", "x.tar.gz", "gz", "/home/a/", ""},
      {"C:\\Dir.lnk\\file", "file", "lnk\\file", "C:\\Dir.lnk\\", "C:"},
      {"noseparator", "noseparator", "noseparator", "", ""},
      {"/", "", "/", "/", ""},
      {"C:", "C:", "C:", "", "C:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(DriveOf(c.path), c.drive) << c.path;
  }
  // AppendSeparator leaves empty text empty and never doubles a separator. In these cases it adds
  // '/' after a path starting with '/' and a backslash after the others.
  for (auto [in, out] : {std::pair{"", ""}, {"/a", "/a/"}, {"/a/", "/a/"}, {"C:", "C:\\"},
                         {"\\Device\\X", "\\Device\\X\\"}}) {
    std::string text = in;
    AppendSeparator(&text);
    EXPECT_EQ(text, out);
  }
  // Per these cases, only "/" and a letter drive with at most its backslash count as a root; a
  // digit drive, "//", "" and deeper paths do not.
  for (auto [path, root] : {std::pair{"/", true}, {"C:", true}, {"c:\\", true}, {"C:\\x", false},
                            {"1:", false}, {"//", false}, {"", false}, {"/a", false}}) {
    EXPECT_EQ(IsRootShape(path), root) << path;
  }
  EXPECT_TRUE(EqualNoCase("/Usr/BIN/Tool", "/usr/bin/tool"));
  EXPECT_FALSE(EqualNoCase("/usr/bin/tool", "/usr/bin/tool2"));
}

// These cases cover case-insensitive device matching, a bare device giving the drive root, and
// device names that share a prefix.
TEST(NtPathConverter, DevicePathsToDrives) {
  FakeDevices devices;
  CNtPathConverter converter(devices);
  struct Case {
    const char* device_path;
    const char* api_path;
  } cases[] = {
      {"\\Device\\HarddiskVolume1\\Dir\\File", "C:\\Dir\\File"},
      {"\\device\\harddiskvolume1\\Dir", "C:\\Dir"},
      {"\\Device\\HarddiskVolume1", "C:\\"},
      // The device name must end at a separator: Volume10 is not Volume1 + "0".
      {"\\Device\\HarddiskVolume10\\x", "E:\\x"},
      {"\\Device\\HarddiskVolume100\\x", ""},
      // Longest device wins.
      {"\\Device\\HarddiskVolume1\\Mounted\\y", "M:\\y"},
      {"\\Device\\HarddiskVolume1\\MountedNot\\y", "C:\\MountedNot\\y"},
      // A volume without a drive letter converts to nothing.
      {"\\Device\\HarddiskVolume7\\z", ""},
      // POSIX paths are their own device paths.
      {"/home/a/Secret/x.txt", "/home/a/Secret/x.txt"},
      {"/", "/"},
      {"", ""},
  };
  // Uses the string overload, so each failure shows up as an empty result.
  for (const Case& c : cases)
    EXPECT_EQ(converter.DriverPathToAPIPath(c.device_path), c.api_path) << c.device_path;
}

// Trace: a POSIX path reads nothing (0 reads), two hits share one read (1), and a drive that
// appears later is found through the single re-read on a miss (2).
TEST(NtPathConverter, MapIsReadLazilyAndAgainOnlyOnMiss) {
  FakeDevices devices;
  CNtPathConverter converter(devices);
  EXPECT_EQ(converter.DriverPathToAPIPath("/posix"), "/posix");
  EXPECT_EQ(devices.lists, 0);
  converter.DriverPathToAPIPath("\\Device\\HarddiskVolume1\\a");
  converter.DriverPathToAPIPath("\\Device\\HarddiskVolume10\\a");
  EXPECT_EQ(devices.lists, 1);
  devices.drives.push_back({"\\Device\\HarddiskVolume7", "G:"});  // a drive arrives
  EXPECT_EQ(converter.DriverPathToAPIPath("\\Device\\HarddiskVolume7\\a"), "G:\\a");
  EXPECT_EQ(devices.lists, 2);
}

// "C:" without a separator still gets one after the device, an unknown drive is kept as typed, and
// a path with no drive gives an empty result.
TEST(NtPathConverter, DrivesToDevicePaths) {
  FakeDevices devices;
  CNtPathConverter converter(devices);
  struct Case {
    const char* path;
    const char* device_path;
  } cases[] = {
      {"C:\\Dir\\*", "\\Device\\HarddiskVolume1\\Dir\\*"},
      {"C:\\", "\\Device\\HarddiskVolume1\\"},
      {"C:", "\\Device\\HarddiskVolume1\\"},
      {"?:\\Temp\\*", "?:\\Temp\\*"},  // unknown drive stays in place
      {"\\\\server\\share", ""},
      {"/home/*", "/home/*"},
  };
  for (const Case& c : cases) EXPECT_EQ(converter.Win32PathToNtPath(c.path), c.device_path) << c.path;
}

// Each pair must convert both ways. The prefixes include the trailing backslash and are
// exact-case, so "hklm\", a bare "HKLM" and a lower-case kernel path all fail.
TEST(NtPathConverter, RegistryNames) {
  struct Case {
    const char* hkey;
    const char* registry;
  } round_trips[] = {
      {"HKU\\S-1-5-21-X\\Software", "\\REGISTRY\\USER\\S-1-5-21-X\\Software"},
      {"HKU\\1000\\Software\\App\\Value", "\\REGISTRY\\USER\\1000\\Software\\App\\Value"},
      {"HKLM\\SOFTWARE\\Run\\", "\\REGISTRY\\MACHINE\\SOFTWARE\\Run\\"},
  };
  for (const Case& c : round_trips) {
    EXPECT_EQ(CNtPathConverter::HkeyToRegistryPath(c.hkey), c.registry);
    EXPECT_EQ(CNtPathConverter::RegistryPathToHkey(c.registry), c.hkey);
  }
  for (const char* bad : {"hklm\\Software", "HKCU\\x", "HKLM", ""})
    EXPECT_EQ(CNtPathConverter::HkeyToRegistryPath(bad), "") << bad;
  for (const char* bad : {"\\registry\\machine\\x", "\\REGISTRY\\MACHINE", "/x"})
    EXPECT_EQ(CNtPathConverter::RegistryPathToHkey(bad), "") << bad;
}

// Process facts as a fake platform reports them.
class FakeProcesses : public platform::ProcessFactSource {
 public:
  // The second argument is ignored, and any pid other than the stored identity's fails with -1.
  int Read(uint32_t pid, uint32_t, platform::ProcessFacts* facts) override {
    if (pid != facts_.identity.pid) return -1;
    *facts = facts_;
    return 0;
  }
  // Compares the whole identity, so the same pid with a different start_time counts as not
  // running, which the last check relies on.
  bool IsRunning(const platform::ProcessIdentity& id) override { return id == facts_.identity; }
  int Terminate(const platform::ProcessIdentity& id) override {
    terminated = id;
    return 0;
  }
  platform::ProcessFacts facts_;
  platform::ProcessIdentity terminated;
};

TEST(ScannerProcessInfo, LoadTakesFactsAndCacheability) {
  FakeDevices devices;
  CNtPathConverter converter(devices);
  FakeProcesses processes;
  CScannerProcessInfo info;

  processes.facts_ = {{42, 900}, "/usr/bin/editor", true, 1000, "alice", false, false};
  // These facts give a known POSIX image, which loads unchanged and is cacheable.
  ASSERT_EQ(info.Load(42, 43, processes, converter), 0);
  EXPECT_EQ(info.image_path(), "/usr/bin/editor");
  EXPECT_EQ(info.user(), "alice");
  EXPECT_TRUE(info.cacheable());
  EXPECT_FALSE(info.is_system());
  // Once the image path is replaced, the result may no longer be cached.
  info.ReplaceImagePath("/opt/app/run");
  EXPECT_EQ(info.image_path(), "/opt/app/run");
  EXPECT_FALSE(info.cacheable());

  // A deleted image loads, but nothing decided about it may be remembered.
  processes.facts_ = {{42, 900}, "/tmp/x (deleted)", false, 1000, "alice", false, false};
  ASSERT_EQ(info.Load(42, 0, processes, converter), 0);
  EXPECT_FALSE(info.cacheable());

  // A Windows-form image converts through the device map; one without a drive fails.
  processes.facts_.image_path = "\\Device\\HarddiskVolume1\\App\\a.exe";
  processes.facts_.image_known = true;
  ASSERT_EQ(info.Load(42, 0, processes, converter), 0);
  EXPECT_EQ(info.image_path(), "C:\\App\\a.exe");
  processes.facts_.image_path = "\\Device\\HarddiskVolume9\\a.exe";
  EXPECT_EQ(info.Load(42, 0, processes, converter), -1);

  // Kernel threads are system, never services, with no image.
  processes.facts_ = {{2, 1}, "", false, 0, "root", true, false};
  ASSERT_EQ(info.Load(2, 0, processes, converter), 0);
  EXPECT_TRUE(info.is_system());
  EXPECT_FALSE(info.is_service());
  EXPECT_TRUE(info.image_path().empty());
  EXPECT_TRUE(info.ProcessIsRunning(processes));

  // Pid 77 is not the fake's identity, so Read fails and Load returns -1.
  EXPECT_EQ(info.Load(77, 0, processes, converter), -1);

  processes.facts_ = {{50, 7}, "/usr/sbin/daemon", true, 0, "root", false, true};
  ASSERT_EQ(info.Load(50, 0, processes, converter), 0);
  EXPECT_TRUE(info.is_service());
  EXPECT_TRUE(info.ProcessIsRunning(processes));
  // Terminate is expected to pass on the full identity {50, 7} that Load took from the facts.
  info.Terminate(processes);
  EXPECT_EQ(processes.terminated, (platform::ProcessIdentity{50, 7}));
  // Same pid, new start time: the stored identity no longer matches, as if the pid had been
  // reused.
  processes.facts_.identity.start_time = 8;  // the pid now belongs to another process
  EXPECT_FALSE(info.ProcessIsRunning(processes));
}

}  // namespace
}  // namespace tolvan
