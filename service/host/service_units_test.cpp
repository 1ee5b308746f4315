/*
 * Tests the unit writer against a scratch root that holds an installed tree of shell-script
 * programs. No systemctl is run: each command is joined into one string and recorded. One test
 * installs and then uninstalls, checking the unit texts, the tmpfiles.d entry and the single
 * offline enable command. Another spoils the service's program in four ways and expects
 * InstallService to refuse. A third walks StartUnit's two refusals and its one start. A derived
 * fixture runs systemd-analyze offline on the written units and skips when that program is absent.
 */
#include "service/host/service_units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/scratch_folder_testing.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields empty text, so the find checks on it fail instead of
// throwing.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch root holding an installed tree of stand-in programs; systemctl is recorded.
class ServiceUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    // UnitPlaces wants a trailing '/' on every folder, so the root and the folders built from it
    // all end with one.
    root_ = scratch_.Path() + "/";
    places_.root = root_;
    places_.unit_folder = root_ + "etc/systemd/system/";
    places_.tmpfiles_folder = root_ + "etc/tmpfiles.d/";
    // With use_systemctl off, enabling goes offline through --root and StartUnit refuses.
    places_.use_systemctl = false;
    // Joins argv with single spaces and always answers 0, so tests compare whole lines:
    // {"systemctl","--no-block","start","X.service"} is recorded as "systemctl --no-block start
    // X.service".
    places_.run = [this](const std::vector<std::string>& argv) {
      std::string line;
      for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
      commands_.push_back(line);
      return 0;
    };
    // All three programs are present, so each unit's install check passes unless a test spoils
    // one.
    for (const char* program : {"TolvanService", "TolvanFilter", "TolvanRegistry"}) Install(program);
  }
  void Install(const std::string& program) {
    fs::create_directories(root_ + "opt/Orvantis/Tolvan");
    std::string path = root_ + "opt/Orvantis/Tolvan/" + program;
    std::ofstream(path) << "#!/bin/sh\n";
    // 0755 makes a regular executable that is writable only by its owner; the spoiling cases below
    // undo exactly one of these properties.
    chmod(path.c_str(), 0755);
  }

  test_support::ScratchFolder scratch_{"tolvan-units"};
  std::string root_;
  UnitPlaces places_;
  std::vector<std::string> commands_;
};

TEST_F(ServiceUnitsTest, AddWritesUnitsOfTheInstalledTreeAndDelRemovesThem) {
  std::vector<std::string> messages;
  std::string error;
  // automatic_start is true, so the units are also enabled, and this shows up as the recorded
  // command.
  ASSERT_EQ(InstallService("/run/Orvantis/Tolvan/", true, places_, &messages, &error), 0) << error;
  std::string service = Read(places_.unit_folder + "Orvantis_TolvanService.service");
  // Fragments ending in "\n" pin the whole line, so a longer value on the same line would not
  // match.
  for (const char* line :
       {"Type=notify\n", "ExecStart=/opt/Orvantis/Tolvan/TolvanService --admin-group=${TOLVAN_ADMIN_GROUP}\n",
        "Environment=TOLVAN_ADMIN_GROUP=sudo\n", "Requires=Orvantis_TolvanFilter.service\n",
        "After=local-fs.target Orvantis_TolvanFilter.service\n", "NoNewPrivileges=yes\n",
        "ProtectSystem=strict\n", "ProtectHome=read-only\n", "PrivateTmp=yes\n",
        "RestrictAddressFamilies=AF_UNIX\n", "SystemCallArchitectures=native\n",
        "不正なプログラムによるデータ漏洩を防止します。"}) {
    EXPECT_NE(service.find(line), std::string::npos) << line;
  }
  std::string filter = Read(places_.unit_folder + "Orvantis_TolvanFilter.service");
  EXPECT_NE(filter.find("ExecStart=/opt/Orvantis/Tolvan/TolvanFilter --foreground\n"), std::string::npos);
  EXPECT_NE(filter.find("Description=Orvantis Tolvan Filter driver\n"), std::string::npos);
  // The filter marks the machine's filesystems: no mount namespace of its own.
  EXPECT_EQ(filter.find("ProtectSystem"), std::string::npos);
  EXPECT_EQ(filter.find("PrivateTmp"), std::string::npos);
  std::string registry = Read(places_.unit_folder + "Orvantis_TolvanRegistry.service");
  EXPECT_NE(registry.find("ExecStart=/opt/Orvantis/Tolvan/TolvanRegistry --foreground\n"),
            std::string::npos);
  // The runtime folder loses its trailing '/': "/run/Orvantis/Tolvan/" becomes "d
  // /run/Orvantis/Tolvan 0755 root root -".
  EXPECT_NE(Read(places_.tmpfiles_folder + "Orvantis_TolvanService.conf")
                .find("d /run/Orvantis/Tolvan 0755 root root -\n"),
            std::string::npos);
  // Offline, exactly one command is expected: a single enable that names all three units, with the
  // filter first.
  ASSERT_EQ(commands_.size(), 1u);
  // --root takes the root without its trailing '/': "/tmp/x/" gives "--root=/tmp/x".
  EXPECT_EQ(commands_[0], "systemctl --root=" + root_.substr(0, root_.size() - 1) +
                              " enable --quiet Orvantis_TolvanFilter.service "
                              "Orvantis_TolvanRegistry.service Orvantis_TolvanService.service");

  ASSERT_EQ(UninstallService(places_, &messages, &error), 0) << error;
  for (const char* unit : {"Orvantis_TolvanService.service", "Orvantis_TolvanFilter.service",
                           "Orvantis_TolvanRegistry.service"}) {
    EXPECT_FALSE(fs::exists(places_.unit_folder + unit)) << unit;
  }
  EXPECT_FALSE(fs::exists(places_.tmpfiles_folder + "Orvantis_TolvanService.conf"));
  // Removing what is not installed is not an error.
  EXPECT_EQ(UninstallService(places_, &messages, &error), 0);
}

TEST_F(ServiceUnitsTest, NoUnitRunsAProgramThatIsNotInstalledOrThatOthersMayChange) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* why;
  };
  // Each case spoils the installed TolvanService and names a phrase the error must contain.
  const Case cases[] = {
      {"missing", [](const std::string& p) { unlink(p.c_str()); }, "is not there"},
      {"not executable", [](const std::string& p) { chmod(p.c_str(), 0644); }, "not an executable"},
      {"group-writable", [](const std::string& p) { chmod(p.c_str(), 0775); }, "writable by others"},
      {"a folder", [](const std::string& p) { unlink(p.c_str()); mkdir(p.c_str(), 0755); },
       "not an executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = root_ + "opt/Orvantis/Tolvan/TolvanService";
    // remove_all, not unlink, because the "a folder" case leaves a directory there and Install's
    // ofstream could not replace it.
    fs::remove_all(path);
    Install("TolvanService");
    c.spoil(path);
    std::string error;
    // messages may be null; only the error is checked.
    EXPECT_EQ(InstallService("/run/Orvantis/Tolvan/", true, places_, nullptr, &error), -1);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // The error must name the installed folder, so the reader knows which file to repair.
    EXPECT_NE(error.find("/opt/Orvantis/Tolvan/"), std::string::npos) << error;
    // A failed check leaves no service unit behind.
    EXPECT_FALSE(fs::exists(places_.unit_folder + "Orvantis_TolvanService.service"));
  }
}

TEST_F(ServiceUnitsTest, NothingStartsWhereSystemdDoesNotRunTheRoot) {
  std::string error;
  // First refusal: a scratch root is never this machine's systemd, whatever use_systemctl says.
  EXPECT_EQ(StartUnit(places_, kServiceName, &error), -1);
  EXPECT_NE(error.find("not for this machine's systemd"), std::string::npos) << error;
  places_.root = "/";
  // Second refusal: the root is "/" but use_systemctl is off.
  EXPECT_EQ(StartUnit(places_, kServiceName, &error), -1);
  EXPECT_NE(error.find("PID 1 is not systemd"), std::string::npos) << error;
  places_.use_systemctl = true;
  // Only with root "/" and use_systemctl on does a start run, and it runs with --no-block, so
  // nothing waits for the service.
  EXPECT_EQ(StartUnit(places_, kServiceName, &error), 0);
  EXPECT_EQ(commands_.back(), "systemctl --no-block start Orvantis_TolvanService.service");
}

// systemd's own checks, offline, when systemd-analyze is there: every unit passes
// "verify", and "security" rates each one's exposure below 5 (of 10). The scratch root
// borrows the machine's own units (targets) for the check.
class AnalyzedUnitsTest : public ServiceUnitsTest {
 protected:
  void SetUp() override {
    ServiceUnitsTest::SetUp();
    // Skipped when systemd-analyze is absent. The machine's unit folder is linked in so that
    // targets such as local-fs.target resolve below the scratch root.
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze here";
    fs::create_directories(root_ + "usr/lib/systemd");
    fs::create_symlink("/usr/lib/systemd/system", root_ + "usr/lib/systemd/system");
    std::string error;
    // Installed without automatic_start, so nothing is enabled before analysis.
    ASSERT_EQ(InstallService("/run/Orvantis/Tolvan/", false, places_, nullptr, &error), 0) << error;
  }
  std::string Analyze(const std::string& arguments) {
    // Output goes to a file in the root and the exit status is dropped; the tests judge only the
    // text.
    std::string command = "systemd-analyze " + arguments + " >" + root_ + "analyze.txt 2>&1";
    (void)std::system(command.c_str());
    return Read(root_ + "analyze.txt");
  }
};

constexpr const char* kUnits[] = {"Orvantis_TolvanFilter.service", "Orvantis_TolvanService.service",
                                  "Orvantis_TolvanRegistry.service"};

TEST_F(AnalyzedUnitsTest, UnitsPassVerify) {
  for (const char* unit : kUnits) {
    std::string output = Analyze("verify --man=no --root=" + root_ + " " + places_.unit_folder + unit);
    // Any output that names the unit counts as a complaint, so empty output passes.
    EXPECT_EQ(output.find(unit), std::string::npos) << output;
  }
}

TEST_F(AnalyzedUnitsTest, EachUnitsExposureIsBelowFive) {
  for (const char* unit : kUnits) {
    std::string output = Analyze("security --offline=true --root=" + root_ + " " +
                                 places_.unit_folder + unit);
    // The exposure is the number after ": " following the heading; atof reads "4.2 OK" as 4.2.
    size_t at = output.find("Overall exposure level for ");
    ASSERT_NE(at, std::string::npos) << output;
    size_t colon = output.find(": ", at);
    double exposure = std::atof(output.c_str() + colon + 2);
    std::printf("%s exposure %.1f\n", unit, exposure);
    EXPECT_LT(exposure, 5.0) << output.substr(at);
  }
}

}  // namespace
}  // namespace tolvan
