/*
 * Creates and checks RSA signatures with SHA-256 through OpenSSL's EVP and decoder interfaces.
 * ReadRsaKey turns PEM text into a key and refuses anything that is not RSA or is below
 * kMinKeyBits. VerifyContent digests content that a feed callback hands over piece by piece, then
 * checks the Base64 signature. VerifyBytes feeds one piece, VerifyFd feeds 64 KiB reads, Verify
 * opens a path for VerifyFd, and SignBytes signs a whole buffer; each clears OpenSSL's error queue
 * before returning.
 */
#include "editor/plugins/file_sign.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "editor/plugins/base64.h"
#include "editor/plugins/plugin_public_key.h"

namespace tolvan::editor {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// An RSA key of at least kMinKeyBits from PEM text; null otherwise. Encrypted keys get an
// empty pass phrase and so do not load.
PkeyPtr ReadRsaKey(std::string_view pem, int selection) {
  // The decoder writes the loaded key here; it stays null when nothing decodes.
  EVP_PKEY* key = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(OSSL_DECODER_CTX_new_for_pkey(
      &key, "PEM", nullptr, "RSA", selection, nullptr, nullptr));
  if (!decoder) return nullptr;
  OSSL_DECODER_CTX_set_passphrase(decoder.get(), reinterpret_cast<const unsigned char*>(""), 0);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(pem.data());
  size_t length = pem.size();
  // Decoding failure and success without a key both end here; freeing a null key does nothing.
  if (OSSL_DECODER_from_data(decoder.get(), &data, &length) != 1 || key == nullptr) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  // Owned before the checks so that a rejected key is freed on return; a 1024-bit key fails the
  // size check, and verification then reports -1.
  PkeyPtr owned(key);
  if (EVP_PKEY_is_a(key, "RSA") != 1 || EVP_PKEY_get_bits(key) < CFileSign::kMinKeyBits) {
    return nullptr;
  }
  return owned;
}

// Verification over content fed in pieces by `feed`, which calls its argument with each
// piece and returns false when the content cannot be read.
template <typename Feed>
int VerifyContent(std::string_view public_key_pem, std::string_view signature_base64,
                  Feed feed) {
  // -1 stays when the key, context or digest setup fails, or when the content cannot be read.
  int result = -1;
  PkeyPtr key = ReadRsaKey(public_key_pem, EVP_PKEY_PUBLIC_KEY);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (key && ctx &&
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1) {
    bool digest_ok = true;
    // digest_ok latches the first failed update so later pieces are skipped, while read_ok carries
    // the feed's own read result.
    bool read_ok = feed([&](const unsigned char* bytes, size_t size) {
      if (digest_ok && EVP_DigestVerifyUpdate(ctx.get(), bytes, size) != 1) digest_ok = false;
    });
    if (read_ok && digest_ok) {
      // Decoded only after the whole content is digested; an empty or wrong-length signature
      // yields 0, not -1.
      std::string signature =
          Base64Decode(signature_base64, CFileSign::kMaxSignatureBytes);
      // Key and content were sound: any refusal now is the signature's.
      result = EVP_DigestVerifyFinal(ctx.get(),
                                     reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size()) == 1
                   ? 1
                   : 0;
    }
  }
  // Leaves no OpenSSL error queued for later, unrelated OpenSSL calls on this thread to find.
  ERR_clear_error();
  return result;
}

}  // namespace

std::string CFileSign::LoadKey() { return std::string(kPluginPublicKeyPem); }

int CFileSign::VerifyBytes(std::string_view bytes, std::string_view public_key_pem,
                           std::string_view signature_base64) {
  // The whole buffer goes in one update, so empty content still digests and can verify.
  return VerifyContent(public_key_pem, signature_base64, [&](auto update) {
    update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return true;
  });
}

int CFileSign::VerifyFd(int fd, std::string_view public_key_pem,
                        std::string_view signature_base64) {
  return VerifyContent(public_key_pem, signature_base64, [fd](auto update) {
    // Reads with pread at an explicit offset: EINTR retries, any other error returns false (-1
    // overall, as for descriptor -1), and a zero read means end of file.
    std::vector<unsigned char> buffer(64 * 1024);
    off_t offset = 0;
    for (;;) {
      ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      update(buffer.data(), static_cast<size_t>(n));
      offset += n;
    }
  });
}

int CFileSign::Verify(const std::string& path, std::string_view public_key_pem,
                      std::string_view signature_base64) {
  // An unopenable path reports -1 like any other error; the descriptor is closed after verifying.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = VerifyFd(fd, public_key_pem, signature_base64);
  close(fd);
  return result;
}

std::string SignBytes(std::string_view bytes, std::string_view private_key_pem,
                      std::string* error) {
  std::string result;
  PkeyPtr key = ReadRsaKey(private_key_pem, EVP_PKEY_KEYPAIR);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!key) {
    if (error) {
      *error = "the private key cannot be read, is not RSA or is shorter than " +
               std::to_string(CFileSign::kMinKeyBits) + " bits";
    }
  } else if (ctx &&
             EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1) {
    // One call only: asking for the length first would feed the content twice.
    std::string signature(static_cast<size_t>(EVP_PKEY_get_size(key.get())), '\0');
    // The buffer is sized for the key's largest signature, 256 bytes for a 2048-bit key, then
    // trimmed to what was written; 256 bytes encode to 344 Base64 characters.
    size_t length = signature.size();
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) == 1) {
      signature.resize(length);
      result = Base64Encode(signature);
    }
  }
  // A readable key that still failed to sign gets the generic text; an unreadable key keeps the
  // message set above.
  if (result.empty() && key && error) *error = "signing failed";
  ERR_clear_error();
  return result;
}

}  // namespace tolvan::editor
