// TolvanReg: the command line of the registry layer. Reads straight from the store; writes
// through the registry owner (TolvanRegistry) when it runs, else — for root only — through
// the same judged write path run in this process.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/program_version.h"
#include "platform/folders.h"
#include "platform/registry_store.h"
#include "registry/filter_write_judge.h"
#include "registry/registry_client.h"
#include "registry/registry_write_path.h"
#include "tools/reg/reg_command.h"

int main(int argc, char** argv) {
  using namespace tolvan;
  if (PrintVersionIfAsked(argc, argv, "TolvanReg")) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  // The same store path serves the read-only reader and, when needed, the writable store opened
  // below.
  const std::string store_path = platform::RegistryStore::DefaultPath();

  RegCommandContext context;
  std::string error;
  auto reader = platform::RegistryStore::Open(store_path, platform::RegistryStore::Mode::kReadOnly,
                                              &error);
  // reader may be null here, and the reason for the failure is kept in reader_error.
  context.reader = reader.get();
  context.reader_error = error;

  RegistryClient client;
  // These live in main, so the writer returned by the lambda stays valid until RunRegCommand
  // returns. Because they are destroyed in reverse order, local and write_path go before the judge
  // and store they point to.
  std::unique_ptr<platform::RegistryStore> store;
  std::unique_ptr<FilterWriteJudge> judge;
  std::unique_ptr<RegistryWritePath> write_path;
  std::unique_ptr<InProcessRegistryWriter> local;
  // Called only when a command asks for a writer. It returns the running owner first; otherwise,
  // for root, a local write path; otherwise null with the reason in *why.
  context.writer = [&](std::string* why) -> platform::RegistryWriter* {
    if (client.OwnerRuns()) return &client;
    if (geteuid() != 0) {
      *why = "the registry owner TolvanRegistry does not run (no " +
             RegistryClient::DefaultSocketPath() + "); without it only root can write";
      return nullptr;
    }
    if (platform::EnsureFolder(platform::SettingFolder(), 0755, why) != 0) return nullptr;
    store = platform::RegistryStore::Open(store_path, platform::RegistryStore::Mode::kReadWrite,
                                          why);
    if (!store) return nullptr;
    judge = std::make_unique<FilterWriteJudge>(platform::RuntimeFolder());
    write_path = std::make_unique<RegistryWritePath>(store.get(), judge.get());
    // The local writer presents its caller as uid 0 with this process's pid.
    local = std::make_unique<InProcessRegistryWriter>(
        write_path.get(), RegistryCaller{0, static_cast<uint32_t>(getpid())});
    return local.get();
  };
  context.uid = static_cast<uint32_t>(getuid());
  context.in = &std::cin;
  context.out = &std::cout;
  context.err = &std::cerr;
  return RunRegCommand(args, context);
}
