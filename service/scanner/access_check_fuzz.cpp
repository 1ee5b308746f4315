// Any bytes the filter could send, as a scan request: loading must refuse what is
// malformed, and judging what loads (registry data parsed for a program path included)
// must never crash or read outside the request.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/registry_fake.h"
#include "service/scanner/access_check_manager.h"

namespace {

using namespace tolvan;

// Process facts derive from the pid alone. Every pid divisible by 7 fails to read, and the other
// fields vary with pid % 3, % 5 and % 2. For example pid 35 fails, while pid 10 reads with the
// flags true, true and true.
class AnyProcess : public platform::ProcessFactSource {
 public:
  int Read(uint32_t pid, uint32_t, platform::ProcessFacts* facts) override {
    if (pid % 7 == 0) return -1;
    *facts = {{pid, 1}, "/usr/bin/fuzzed", pid % 3 != 0, 1000, "user", pid % 5 == 0, pid % 2 == 0};
    return 0;
  }
  bool IsRunning(const platform::ProcessIdentity&) override { return true; }
  int Terminate(const platform::ProcessIdentity&) override { return 0; }
};

// Every path reads as absent and no path can be made canonical, so the judges never touch the
// disk.
class NoFiles : public platform::FileFactSource {
 public:
  platform::FileFacts Examine(const std::string&) override {
    return {platform::FileExistence::kAbsent, false};
  }
  bool CanonicalPath(const std::string&, std::string*) override { return false; }
};

// The clock stays at 0 and every process counts as running, so results do not depend on time or on
// real processes.
class StillProcesses : public TemporaryRuleProcessWatch {
 public:
  bool IsRunning(const platform::ProcessIdentity&) override { return true; }
  uint64_t NowMilliseconds() override { return 0; }
};

// Two rules: a file rule, and a registry rule with swap_caller_path and kAcceptIfExist set.
// Registry requests therefore reach the rule that reads a program path from registry data.
JudgeRuleSet Rules() {
  JudgeRuleSet set;
  auto file = std::make_shared<JudgeRule>();
  file->name = "File";
  auto registry = std::make_shared<JudgeRule>();
  registry->name = "Registry";
  registry->registry = true;
  registry->swap_caller_path = true;
  registry->existence = ExistenceCheck::kAcceptIfExist;
  set.rules = {file, registry};
  return set;
}

}  // namespace

// Every static is built once per process and shared by all inputs. This includes the manager,
// which is never deleted, and the request object, which each Load reuses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AnyProcess processes;
  static NoFiles files;
  static StillProcesses watch;
  // The fake registry holds one Run value whose data is a UTF-16 program path, as input for the
  // registry parsing.
  static platform::FakeRegistry registry = [] {
    platform::FakeRegistry r;
    r.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Run", "App", platform::kRegSz,
               platform::FakeRegistry::Utf16Data(u"/usr/bin/app"));
    return r;
  }();
  static CScannerAccessCheckManager* manager = [] {
    auto* m = new CScannerAccessCheckManager(JudgeEnvironment{}, &files, &registry, &watch);
    m->SetCompiledRules(Rules());
    return m;
  }();
  static std::unique_ptr<CScannerAccessChecker> checker = manager->CreateChecker();
  static CNtPathConverter converter(platform::SystemDeviceMap());  // no drives
  static CScannerAccessCheckRequest request;

  ScanRequest message;
  // The buffer is zeroed first, so a short input leaves the rest of the request zero. Bytes past
  // sizeof(message) are ignored.
  std::memset(&message, 0, sizeof(message));
  std::memcpy(&message, data, size < sizeof(message) ? size : sizeof(message));
  // Mostly well-formed requests reach the judges: fix the size when the input is short.
  if (size < sizeof(message)) message.size = kScanRequestSize;
  std::string error;
  // The error text is dropped, and only requests that load are judged. The verdict itself does not
  // matter; only a crash or an out-of-bounds read does.
  if (request.Load(message, processes, converter, &error) ==
      CScannerAccessCheckRequest::LoadResult::kLoaded) {
    manager->Check(request, *checker);
  }
  return 0;
}
