// The popup's facts from this machine: the program folder, stat, .desktop entries and the
// Debian package database (looked up once per program and remembered).
#include <map>
#include <mutex>

#include "platform/folders.h"
#include "platform/program_description.h"
#include "tray/popup/popup_facts.h"

namespace tolvan::popup {
namespace {

// Answers PopupFacts from the running system; the program cache is the only shared state, and
// lock_ guards it.
class SystemFacts : public PopupFacts {
 public:
  std::string ProgramFolder() override { return platform::ProgramFolder(); }

  TargetFacts LookUpTarget(const std::string& path) override {
    platform::TargetStat stat = platform::StatTarget(path);
    return TargetFacts{stat.found, stat.is_folder, stat.size, stat.time};
  }

  ProgramFacts DescribeProgram(const std::string& path) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto known = known_.find(path);
    if (known != known_.end()) return known->second;
    platform::ProgramDescription about = platform::DescribeProgram(path);
    // Once more than 256 programs are held, the whole cache is cleared, and the next entries start
    // a fresh map.
    if (known_.size() > 256) known_.clear();
    return known_[path] = ProgramFacts{about.description, about.developer};
  }

  std::string LocalTimeText(std::time_t time) override {
    std::tm local{};
    // A time of 0, a failed conversion or text too long for the buffer all give an empty string.
    if (time == 0 || localtime_r(&time, &local) == nullptr) return "";
    char text[64];
    if (std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local) == 0) return "";
    return text;
  }

 private:
  std::mutex lock_;
  std::map<std::string, ProgramFacts> known_;
};

}  // namespace

// One SystemFacts per process, built on the first call and shared by every caller.
PopupFacts& SystemPopupFacts() {
  static SystemFacts facts;
  return facts;
}

}  // namespace tolvan::popup
