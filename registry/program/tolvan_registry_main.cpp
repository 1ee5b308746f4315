// TolvanRegistry: the one owner of registry writes. Runs as root, holds the store open for
// writing and serves registry writers on its socket; every value write is put to
// TolvanFilter (when it runs) before it reaches the store.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/program_version.h"
#include "platform/folders.h"
#include "platform/protected_folder.h"
#include "platform/registry_store.h"
#include "registry/filter_write_judge.h"
#include "registry/registry_client.h"
#include "registry/registry_server.h"
#include "registry/registry_write_path.h"

namespace {

constexpr const char* kUsage =
    "Usage: TolvanRegistry [--foreground]   serve registry writers (as root)\n"
    "       TolvanRegistry --help\n"
    "\n"
    "Holds the registry store (setting folder, Registry.db) open for writing and serves\n"
    "the socket TolvanRegistry in the runtime folder. Each value write is judged by\n"
    "TolvanFilter when it runs. Stops on SIGTERM or SIGINT. The setting and runtime\n"
    "folders, and every folder above them, must be owned by root and not writable by\n"
    "group or others.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvan;
  if (PrintVersionIfAsked(argc, argv, "TolvanRegistry")) return 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--foreground") {
      std::fprintf(stderr, "TolvanRegistry: unknown argument \"%s\"\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "TolvanRegistry: must run as root\n");
    return 1;
  }
  std::string error;
  const std::string setting_folder = platform::SettingFolder();
  const std::string runtime_folder = platform::RuntimeFolder();
  // The store and the socket live there: folders another user could reach would let them
  // swap the store or stand in for the socket.
  if (platform::EnsureProtectedFolder(setting_folder, 0755, &error) != 0 ||
      platform::EnsureProtectedFolder(runtime_folder, 0755, &error) != 0) {
    std::fprintf(stderr, "TolvanRegistry: %s\n", error.c_str());
    return 1;
  }
  const std::string store_path = platform::RegistryStore::DefaultPath();
  auto store = platform::RegistryStore::Open(store_path, platform::RegistryStore::Mode::kReadWrite,
                                             &error);
  if (!store) {
    std::fprintf(stderr, "TolvanRegistry: %s\n", error.c_str());
    return 1;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // threads started below inherit it

  FilterWriteJudge judge(runtime_folder);
  RegistryWritePath write_path(store.get(), &judge);
  RegistryServer server(&write_path);
  const std::string socket_path = RegistryClient::DefaultSocketPath();
  if (server.Start(socket_path, &error) != 0) {
    std::fprintf(stderr, "TolvanRegistry: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "TolvanRegistry: serving the registry store %s on %s\n",
               store_path.c_str(), socket_path.c_str());
  int signal = 0;
  do {
    sigwait(&signals, &signal);
  } while (signal == SIGPIPE);
  std::fprintf(stderr, "TolvanRegistry: stopping (%s)\n", strsignal(signal));
  server.Stop();
  return 0;
}
