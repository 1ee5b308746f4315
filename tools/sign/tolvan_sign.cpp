// TolvanSign: prints the PluginFileSign text of a plug-in file (RSA PKCS #1 v1.5 with
// SHA-256 over every byte of the file, Base64), made with a PEM private key. With --out
// the text is also written to that file, completely or not at all. The build runs it on
// every shipped plug-in; a release signs with the key named by TOLVAN_PLUGIN_SIGNING_KEY.
#include <cstdio>
#include <string>

#include "common/program_version.h"
#include "editor/plugins/file_sign.h"
#include "platform/atomic_file.h"

namespace {

constexpr size_t kMaxFileBytes = size_t{1} << 30;
constexpr size_t kMaxKeyBytes = 1 << 20;

int Usage() {
  std::fprintf(stderr, "usage: TolvanSign [--out SIGNATURE_FILE] PRIVATE_KEY_PEM PLUGIN_FILE\n"
                       "       TolvanSign --version\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (tolvan::PrintVersionIfAsked(argc, argv, "TolvanSign")) return 0;
  std::string out_file;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--out") {
    out_file = argv[2];
    first = 3;
  }
  if (argc - first != 2) return Usage();
  std::string key;
  std::string content;
  std::string error;
  if (tolvan::platform::ReadWholeFile(argv[first], kMaxKeyBytes, &key, &error) != 0 ||
      tolvan::platform::ReadWholeFile(argv[first + 1], kMaxFileBytes, &content, &error) != 0) {
    std::fprintf(stderr, "TolvanSign: %s\n", error.c_str());
    return 1;
  }
  std::string signature = tolvan::editor::SignBytes(content, key, &error);
  if (signature.empty()) {
    std::fprintf(stderr, "TolvanSign: %s: %s\n", argv[first], error.c_str());
    return 1;
  }
  if (!out_file.empty() &&
      tolvan::platform::WriteFileAtomically(out_file, signature + "\n", &error) != 0) {
    std::fprintf(stderr, "TolvanSign: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", signature.c_str());
  return 0;
}
