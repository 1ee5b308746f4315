// CFileSign: the signature of a plug-in file.
//
// A signature is RSA PKCS #1 v1.5 with SHA-256 over every byte of the file, carried as
// Base64 text in the template's PluginFileSign. The public key is a PEM block ("RSA PUBLIC
// KEY" or "PUBLIC KEY") compiled into the editor; keys shorter than 2048 bits are refused,
// as are keys that are not RSA. Signing (SignBytes) is the signing tool's and the tests';
// the editor only verifies.
#pragma once

#include <string>
#include <string_view>

namespace tolvan::editor {

class CFileSign {
 public:
  static constexpr int kMinKeyBits = 2048;
  // The decoded signature's capacity; a longer text is cut there (and then does not verify).
  static constexpr size_t kMaxSignatureBytes = 0x8000;

  // The public key the editor verifies with (generated or given at build time).
  static std::string LoadKey();

  // 1 valid, 0 invalid signature, -1 error (key unreadable, not RSA or too short; file
  // unreadable; digest failure). Every verifier reads the whole content.
  static int VerifyBytes(std::string_view bytes, std::string_view public_key_pem,
                         std::string_view signature_base64);
  // Reads `fd` from offset 0 to its end (pread: the descriptor's offset is left alone).
  static int VerifyFd(int fd, std::string_view public_key_pem,
                      std::string_view signature_base64);
  static int Verify(const std::string& path, std::string_view public_key_pem,
                    std::string_view signature_base64);
};

// The Base64 signature of `bytes` with the PEM private key; "" with *error set on failure
// (key unreadable, not RSA or shorter than CFileSign::kMinKeyBits).
std::string SignBytes(std::string_view bytes, std::string_view private_key_pem,
                      std::string* error);

}  // namespace tolvan::editor
