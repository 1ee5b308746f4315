/*
 * Tests Base64 round trips, the compiled public key, signature checks against a table of altered
 * contents, keys and signatures, empty content, file and descriptor verification, and signing
 * refusals, using key material from TestKeys::Get.
 */
#include "editor/plugins/file_sign.h"

#include <gtest/gtest.h>

#include <openssl/encoder.h>
#include <openssl/evp.h>

#include <string>

#include "editor/plugins/base64.h"
#include "editor/plugins/test_keys.h"

namespace tolvan::editor {
namespace {

// 2500 bytes where byte i is the low 8 bits of i*7 (e.g. i = 37 gives 3), so neighbouring bytes
// always differ.
std::string Content() {
  std::string bytes;
  for (int i = 0; i < 2500; ++i) bytes += static_cast<char>(i * 7);
  return bytes;
}

TEST(Base64, EncodesAndDecodesEveryTailLength) {
  // Lengths 0 to 4 cover every remainder modulo 3, so each padding case is round-tripped.
  for (std::string bytes : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes), 1000), bytes);
  }
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  // Decoding stops at the first character outside the alphabet.
  EXPECT_EQ(Base64Decode("YWJj\nYWJj", 1000), "abc");
  // max_bytes 2 stops after two of the three decodable bytes.
  EXPECT_EQ(Base64Decode("YWJjYWJj", 2), "ab");
}

TEST(FileSign, CompiledKeyIsAStrongRsaKey) {
  std::string key = CFileSign::LoadKey();
  // The compiled key is expected as a PKCS #1 "RSA PUBLIC KEY" block.
  EXPECT_NE(key.find("BEGIN RSA PUBLIC KEY"), std::string::npos);
  // Any signature over any content: the key itself must read (0, not -1).
  EXPECT_EQ(CFileSign::VerifyBytes("x", key, "AAAA"), 0);
}

struct Case {
  const char* name;
  int expected;
};

TEST(FileSign, TableOfContentsAndKeys) {
  const TestKeys& keys = TestKeys::Get();
  const std::string content = Content();
  // One signature over the unaltered content serves every row; a null error pointer is allowed.
  const std::string signature = SignBytes(content, keys.private_pem, nullptr);
  ASSERT_FALSE(signature.empty());

  // Flips the lowest bit of one byte, the smallest change that must turn a valid row into 0.
  auto changed_at = [&](size_t index) {
    std::string bytes = content;
    bytes[index] ^= 1;
    return bytes;
  };
  struct Row {
    const char* name;
    std::string bytes;
    std::string key;
    std::string signature;
    int expected;
  };
  // Expected values follow VerifyBytes: 1 when valid, 0 when key and content are sound but the
  // signature does not match, and -1 when the key is refused or unreadable.
  const Row rows[] = {
      {"valid", content, keys.public_pem, signature, 1},
      {"valid, RSA PUBLIC KEY block", content, keys.public_pkcs1_pem, signature, 1},
      {"valid, padding and newline after the text", content, keys.public_pem,
       signature + "\n", 1},
      {"first byte changed", changed_at(0), keys.public_pem, signature, 0},
      {"middle byte changed", changed_at(1024), keys.public_pem, signature, 0},
      {"byte of the last short piece changed", changed_at(2100), keys.public_pem, signature, 0},
      {"last byte changed", changed_at(content.size() - 1), keys.public_pem, signature, 0},
      {"truncated by one byte", content.substr(0, content.size() - 1), keys.public_pem,
       signature, 0},
      {"truncated to 2048 bytes", content.substr(0, 2048), keys.public_pem, signature, 0},
      {"extended by one byte", content + "x", keys.public_pem, signature, 0},
      {"empty file", "", keys.public_pem, signature, 0},
      {"empty signature", content, keys.public_pem, "", 0},
      {"signature cut short", content, keys.public_pem, signature.substr(0, 100), 0},
      {"wrong key", content, keys.other_public_pem, signature, 0},
      {"short key (1024 bits)", content, keys.short_public_pem, signature, -1},
      {"no key", content, "", signature, -1},
      {"garbage key", content, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
       signature, -1},
  };
  // Each failing row reports its name.
  for (const Row& row : rows) {
    EXPECT_EQ(CFileSign::VerifyBytes(row.bytes, row.key, row.signature), row.expected)
        << row.name;
  }
}

TEST(FileSign, EmptyContentSignsAndVerifies) {
  const TestKeys& keys = TestKeys::Get();
  std::string signature = SignBytes("", keys.private_pem, nullptr);
  // Empty content has a valid signature of its own, which one extra byte breaks.
  EXPECT_EQ(CFileSign::VerifyBytes("", keys.public_pem, signature), 1);
  EXPECT_EQ(CFileSign::VerifyBytes("x", keys.public_pem, signature), 0);
}

TEST(FileSign, VerifiesFilesAndDescriptors) {
  const TestKeys& keys = TestKeys::Get();
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/file_sign_test.bin";
  std::string content = Content();
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  std::string signature = SignBytes(content, keys.private_pem, nullptr);
  EXPECT_EQ(CFileSign::Verify(path, keys.public_pem, signature), 1);
  // A missing file and descriptor -1 both report -1, the read-error result.
  EXPECT_EQ(CFileSign::Verify(path + ".missing", keys.public_pem, signature), -1);
  EXPECT_EQ(CFileSign::VerifyFd(-1, keys.public_pem, signature), -1);
  std::remove(path.c_str());
}

TEST(FileSign, SigningRefusesShortAndUnreadableKeys) {
  const TestKeys& keys = TestKeys::Get();
  std::string error;
  EXPECT_EQ(SignBytes("x", keys.short_private_pem, &error), "");
  // The refusal text names the minimum size, taken from kMinKeyBits.
  EXPECT_NE(error.find("2048"), std::string::npos);
  EXPECT_EQ(SignBytes("x", "not a key", &error), "");
  // A public key alone cannot sign, so the result is empty.
  EXPECT_EQ(SignBytes("x", keys.public_pem, &error), "");
}

}  // namespace
}  // namespace tolvan::editor
