// What the benchmarks of the service's channels share: a scratch runtime folder and
// stand-ins for the parts the commands reach (a scanner that runs, a setting that is empty).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "service/rules/rule_updater.h"
#include "service/ui/service_parts.h"

namespace tolvan::bench {

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/tolvan-bench-XXXXXX";
    path_ = std::string(mkdtemp(pattern)) + "/";
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class IdleScanner : public ScannerControl {
 public:
  int RestartScanner() override { return 0; }
  void StopScanner() override {}
  bool IsScannerRunning() override { return true; }
};

class NoSettings : public CRuleReaderWriter {
 public:
  int ReadSetting(const CWorkspaceAccess&) override { return 0; }
  int WriteSetting(const CWorkspaceAccess&) override { return 0; }
  int Reload() override { return 0; }
};

}  // namespace tolvan::bench
