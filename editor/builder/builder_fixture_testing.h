// Test support of the rule builder: program files in a root-owned folder (so they count
// as programs no ordinary user can replace), a fixture registry with the registrations a
// Windows-style file-type walk reads, and a progress that records what it was told and
// can press "中止" when a text appears.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "editor/builder/build_progress.h"
#include "editor/builder/extension_program_find.h"
#include "platform/protected_folder.h"
#include "platform/registry_fake.h"

namespace tolvan::builder::testing {

// A program file (mode 0755) at `path`, its folders made.
inline void WriteProgram(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), 0755);
}

inline std::string Utf16(const std::string& text) {
  return platform::FakeRegistry::Utf16Data(ToUtf16(text));
}

// The programs and registrations every builder test shares, below a root-owned folder.
class ProgramFixture {
 public:
  ProgramFixture() : root_(platform::MakeProtectedTempFolder("tolvan_builder_")) {
    bin_ = root_ + "/bin";
    for (const char* name : {"My Word", "printer", "Image Tool/view", "notepadish", "userprog",
                             "mru", "tool.exe"}) {
      WriteProgram(bin_ + "/" + name);
    }
    using platform::RegistryRoot;
    const std::string classes = "SOFTWARE\\Classes\\";
    auto sz = [&](RegistryRoot root, const std::string& key, const std::string& name,
                  const std::string& text) {
      registry_.SetValue(root, key, name, platform::kRegSz, Utf16(text));
    };
    auto hklm = RegistryRoot::kLocalMachine;
    // .doc: a class with a CurVer, whose shell holds a quoted program with a quoted
    // argument and an expandable command.
    sz(hklm, classes + ".doc", "", "Word.Document");
    sz(hklm, classes + "Word.Document\\CurVer", "", "Word.Document.8");
    sz(hklm, classes + "Word.Document.8\\Shell\\open\\command", "",
       "\"" + bin_ + "/My Word\" \"%1\"");
    registry_.SetValue(hklm, classes + "Word.Document.8\\Shell\\print\\command", "",
                       platform::kRegExpandSz, Utf16("%BIN%/printer -p \"%1\""));
    // .tpic: an open-with list with a sub-key (an unquoted path with a space and two
    // arguments), a string value naming a bare program, and an MRUList to be ignored.
    registry_.AddKey(hklm, classes + ".tpic\\OpenWithList\\viewer");
    sz(hklm, classes + ".tpic\\OpenWithList", "a", "notepadish");
    sz(hklm, classes + ".tpic\\OpenWithList", "MRUList", "mru");
    sz(hklm, classes + "Applications\\viewer\\shell\\open\\command", "",
       bin_ + "/Image Tool/view -a -b");
    sz(hklm, classes + "Applications\\notepadish\\shell\\edit\\command", "", "notepadish %1");
    sz(hklm, classes + "Applications\\mru\\shell\\open\\command", "", bin_ + "/mru");
    // .tool: a program named without its ".exe"; .gone: a program that does not exist.
    sz(hklm, classes + ".tool", "", "ToolFile");
    sz(hklm, classes + "ToolFile\\shell\\open\\command", "", bin_ + "/tool %1");
    sz(hklm, classes + ".gone", "", "GoneFile");
    sz(hklm, classes + "GoneFile\\shell\\open\\command", "", bin_ + "/gone now %1");
    // .uonly: registered for one user only.
    auto hku = RegistryRoot::kUsers;
    sz(hku,
       "1001\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.uonly\\"
       "OpenWithList",
       "a", "userapp");
    sz(hku, "1001\\Software\\Classes\\Applications\\userapp\\shell\\open\\command", "",
       bin_ + "/userprog %1");
    registry_.AddKey(hku, "1002\\Software");

    sources_.registry = &registry_;
    sources_.environment = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "BIN") return bin_;
      return std::nullopt;
    };
    sources_.search_path = bin_;
    sources_.trusted_owner = geteuid();
  }
  ~ProgramFixture() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  const std::string& Root() const { return root_; }
  const std::string& Bin() const { return bin_; }
  platform::FakeRegistry& Registry() { return registry_; }
  ProgramSources& Sources() { return sources_; }

 private:
  std::string root_;
  std::string bin_;
  platform::FakeRegistry registry_;
  ProgramSources sources_;
};

// Records headings and details; `on_text` may act on a text (press cancel, say).
class RecordingProgress : public BuildProgress {
 public:
  void Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption, uint32_t delay_ms,
           bool show_cancel) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      cancel_ = &cancel;
      caption_ = caption;
      show_cancel_ = show_cancel;
      delay_ms_ = delay_ms;
    }
    running_.notify_all();
    if (done.Wait(quick_window_ms_ != 0 ? quick_window_ms_ : delay_ms) != 1) shown_ = true;
    done.Wait(kWaitInfinite);
    std::lock_guard<std::mutex> hold(lock_);
    cancel_ = nullptr;
  }
  void SetHeading(std::string_view text) override { Record("H:" + std::string(text)); }
  void SetDetail(std::string_view text) override { Record("D:" + std::string(text)); }

  // Counts the work as quick (never shown) when it ends within `ms` rather than within the
  // delay the builder asked for: a test of a quick build then does not depend on how
  // busy the machine is. The delay asked for is kept for the test to check.
  void UseQuickWindow(uint32_t ms) { quick_window_ms_ = ms; }
  uint32_t DelayAsked() {
    std::lock_guard<std::mutex> hold(lock_);
    return delay_ms_;
  }

  // Presses cancel the first time a recorded text starts with `prefix`.
  void CancelOn(std::string prefix) { cancel_on_ = std::move(prefix); }

  bool Shown() const { return shown_; }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(lock_);
    return texts_;
  }
  std::string Caption() {
    std::lock_guard<std::mutex> hold(lock_);
    return caption_;
  }

 private:
  void Record(std::string text) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!cancel_on_.empty() && text.rfind(cancel_on_, 0) == 0) {
      // The worker may get here before the main thread is inside Run: the button can
      // only be pressed once the progress runs, so wait for that.
      running_.wait(hold, [this] { return cancel_ != nullptr; });
      cancel_->Set();
      cancel_on_.clear();
    }
    texts_.push_back(std::move(text));
  }

  std::mutex lock_;
  std::condition_variable running_;
  CSyncEvent* cancel_ = nullptr;  // guarded by lock_
  std::string caption_;
  bool show_cancel_ = false;
  uint32_t delay_ms_ = 0;
  uint32_t quick_window_ms_ = 0;
  std::atomic<bool> shown_{false};
  std::string cancel_on_;
  std::vector<std::string> texts_;
};

}  // namespace tolvan::builder::testing
