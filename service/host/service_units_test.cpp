#include "service/host/service_units.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvan {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServiceUnits, AddWritesUnitsAndTmpfilesDelRemovesThem) {
  char pattern[] = "/tmp/tolvan-units-XXXXXX";
  std::string base = mkdtemp(pattern);
  UnitPlaces places{base + "/system/", base + "/tmpfiles.d/", false};
  std::vector<std::string> messages;
  std::string error;
  ASSERT_EQ(InstallService("/opt/Orvantis/Tolvan/", "/run/Orvantis/Tolvan/", true, places,
                           &messages, &error), 0) << error;
  std::string service = Read(places.unit_folder + "Orvantis_TolvanService.service");
  EXPECT_NE(service.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(service.find("ExecStart=/opt/Orvantis/Tolvan/TolvanService --admin-group=${TOLVAN_ADMIN_GROUP}\n"),
            std::string::npos);
  EXPECT_NE(service.find("Environment=TOLVAN_ADMIN_GROUP=sudo\n"), std::string::npos);
  EXPECT_NE(service.find("不正なプログラムによるデータ漏洩を防止します。"), std::string::npos);
  EXPECT_NE(Read(places.unit_folder + "Orvantis_TolvanFilter.service")
                .find("ExecStart=/opt/Orvantis/Tolvan/TolvanFilter --foreground\n"), std::string::npos);
  std::string registry = Read(places.unit_folder + "Orvantis_TolvanRegistry.service");
  EXPECT_NE(registry.find("ExecStart=/opt/Orvantis/Tolvan/TolvanRegistry --foreground\n"),
            std::string::npos);
  EXPECT_NE(registry.find("After=local-fs.target Orvantis_TolvanFilter.service\n"), std::string::npos);
  EXPECT_EQ(Read(places.tmpfiles_folder + "Orvantis_TolvanService.conf").find("d /run/Orvantis/Tolvan 0755 root root -\n") ==
                std::string::npos, false);

  ASSERT_EQ(UninstallService(places, &messages, &error), 0) << error;
  for (const char* unit : {"Orvantis_TolvanService.service", "Orvantis_TolvanFilter.service",
                           "Orvantis_TolvanRegistry.service"}) {
    EXPECT_FALSE(std::filesystem::exists(places.unit_folder + unit)) << unit;
  }
  EXPECT_FALSE(std::filesystem::exists(places.tmpfiles_folder + "Orvantis_TolvanService.conf"));
  // Removing what is not installed is not an error.
  EXPECT_EQ(UninstallService(places, &messages, &error), 0);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tolvan
