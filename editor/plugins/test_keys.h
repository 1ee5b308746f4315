// Key pairs for the tests and benchmarks of plug-in signatures and of the host, generated
// once per program: a 3072-bit pair, a second pair (the wrong key) and a 1024-bit pair (too
// short to be accepted).
#pragma once

#include <openssl/encoder.h>
#include <openssl/evp.h>

#include <string>

namespace tolvan::editor {

struct TestKeys {
  std::string private_pem;
  std::string public_pem;        // "PUBLIC KEY" (SubjectPublicKeyInfo)
  std::string public_pkcs1_pem;  // "RSA PUBLIC KEY", the compiled key's form
  std::string other_public_pem;
  std::string short_private_pem;
  std::string short_public_pem;

  static const TestKeys& Get() {
    static const TestKeys keys = Make();
    return keys;
  }

 private:
  static std::string Pem(EVP_PKEY* key, int selection, const char* structure) {
    OSSL_ENCODER_CTX* ctx =
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    std::string text;
    if (ctx != nullptr && OSSL_ENCODER_to_data(ctx, &data, &length) == 1) {
      text.assign(reinterpret_cast<char*>(data), length);
    }
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(ctx);
    return text;
  }

  static TestKeys Make() {
    TestKeys keys;
    EVP_PKEY* main = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{3072});
    EVP_PKEY* other = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{3072});
    EVP_PKEY* short_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
    keys.private_pem = Pem(main, EVP_PKEY_KEYPAIR, "PrivateKeyInfo");
    keys.public_pem = Pem(main, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
    keys.public_pkcs1_pem = Pem(main, EVP_PKEY_PUBLIC_KEY, "type-specific");
    keys.other_public_pem = Pem(other, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
    keys.short_private_pem = Pem(short_key, EVP_PKEY_KEYPAIR, "PrivateKeyInfo");
    keys.short_public_pem = Pem(short_key, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
    EVP_PKEY_free(main);
    EVP_PKEY_free(other);
    EVP_PKEY_free(short_key);
    return keys;
  }
};

}  // namespace tolvan::editor
