// Verifying a plug-in's signature costs one SHA-256 pass over the file plus one RSA-3072
// public-key operation: measured beside a plain SHA-256 of the same 1 MiB file. Loading a
// plug-in through the host (copy into sealed memory, verify, load, InitPlugin, ClosePlugin,
// unload) beside a bare dlopen/InitPlugin/ClosePlugin/dlclose of the same file.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "editor/plugins/file_sign.h"
#include "editor/plugins/protect_rule_plugin.h"
#include "editor/plugins/test_keys.h"
#include "platform/scratch_folder_testing.h"
#include "plugins/skeleton/bstr_text.h"

namespace {

namespace fs = std::filesystem;
using tolvan::editor::CFileSign;
using tolvan::editor::TestKeys;

// A scratch folder for the whole run, with a 1 MiB file and a program folder holding the
// test plug-in.
struct Scratch {
  // The folder is created with the object. An empty root makes the constructor abort before any
  // file is written.
  tolvan::test_support::ScratchFolder folder{"plugins_bench"};
  std::string root = folder.Path();
  std::string big_file;
  std::string big_content;
  std::string big_signature;
  std::string plugin_signature;

  // Writes 1 << 20 = 1,048,576 pseudo-random bytes from an mt19937 seeded with 7, so every run
  // hashes and verifies the same content. Both signatures use the test private key. The plug-in's
  // signature is made over the bytes of TOLVAN_TEST_PLUGIN, the same file copied into
  // program/Template/Plugins.
  Scratch() {
    if (root.empty()) std::abort();
    big_file = root + "/big.so";
    std::mt19937 random(7);
    big_content.resize(1 << 20);
    // Each 32-bit draw is narrowed to char, which keeps its low byte.
    for (char& c : big_content) c = static_cast<char>(random());
    std::ofstream(big_file, std::ios::binary) << big_content;
    big_signature = tolvan::editor::SignBytes(big_content, TestKeys::Get().private_pem, nullptr);
    fs::create_directories(root + "/program/Template/Plugins");
    fs::copy_file(TOLVAN_TEST_PLUGIN, root + "/program/Template/Plugins/Test.so");
    std::ifstream in(TOLVAN_TEST_PLUGIN, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    plugin_signature =
        tolvan::editor::SignBytes(bytes.str(), TestKeys::Get().private_pem, nullptr);
  }
};

// This function-local static is built on the first call and shared by every benchmark here. The
// first call comes before each timed loop, so writing and signing are never timed.
Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Baseline for the signature check. Each iteration hashes the file in 64 KiB preads: 16 reads
// cover 1 MiB, and a 17th returning 0 ends the loop. Because pread takes an explicit offset, the
// fd needs no rewind between iterations.
void BM_Sha256_1MiB(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  int fd = open(scratch.big_file.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<unsigned char> buffer(64 * 1024);
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    off_t offset = 0;
    for (ssize_t n; (n = pread(fd, buffer.data(), buffer.size(), offset)) > 0; offset += n) {
      EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(digest);
  }
  close(fd);
  // Reports throughput as 1 MiB per iteration.
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Sha256_1MiB);

// The same open fd is verified on every iteration. Any result other than 1 is reported as a failed
// verification.
void BM_VerifySignature_1MiB(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  const std::string& key = TestKeys::Get().public_pem;
  int fd = open(scratch.big_file.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    int result = CFileSign::VerifyFd(fd, key, scratch.big_signature);
    if (result != 1) state.SkipWithError("the signature did not verify");
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_VerifySignature_1MiB);

// Baseline: the same plug-in file opened by name, no copy and no signature.
void BM_BareDlopenInitClose(benchmark::State& state) {
  // The environment string is wrapped in a new BSTR on each iteration, so that allocation is timed
  // along with dlopen, InitPlugin, ClosePlugin and dlclose.
  Scratch& scratch = TheScratch();
  std::string path = scratch.root + "/program/Template/Plugins/Test.so";
  std::string environment = "<CWorkspaceClass Name=\"CWorkspace\"/>";
  for (auto _ : state) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto init = reinterpret_cast<int (*)(BSTR)>(dlsym(handle, "InitPlugin"));
    auto close_plugin = reinterpret_cast<void (*)()>(dlsym(handle, "ClosePlugin"));
    tolvan::plugin::BstrPtr env(tolvan::plugin::NewBstr(environment));
    benchmark::DoNotOptimize(init(env.get()));
    close_plugin();
    dlclose(handle);
  }
}
BENCHMARK(BM_BareDlopenInitClose);

// The rule names the plug-in by a relative path and carries the signature made in Scratch. A new
// host is built on every iteration, so its construction is timed too. A nonzero Load skips the
// benchmark with the host's LoadError.
void BM_HostLoadInitClose(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  tolvan::CWorkspace template_doc;
  tolvan::CProtectRule tmpl(template_doc.GetAccess("ProtectRule"));
  SetRuleText(tmpl, tolvan::layout::kPluginPath, "Plugins/Test.so");
  SetRuleText(tmpl, tolvan::layout::kPluginFileSign, scratch.plugin_signature);
  tolvan::editor::PluginFolders folders{scratch.root + "/program/", scratch.root + "/data/"};
  for (auto _ : state) {
    tolvan::editor::CProtectRulePlugin host(folders, nullptr, nullptr, TestKeys::Get().public_pem);
    if (host.Load(tmpl) != 0) {
      state.SkipWithError(host.LoadError().c_str());
      break;
    }
    host.Unload();
  }
}
BENCHMARK(BM_HostLoadInitClose);

}  // namespace

BENCHMARK_MAIN();
