/*
 * Checks the generator against the standard library's mt19937 and published init_by_array outputs,
 * then checks the handshake. It covers fixed answers, refusal of malformed challenges, dependence
 * on only the first twelve characters and the keys, and challenge length.
 */
#include "common/authorizer.h"

#include <gtest/gtest.h>

#include <random>

#include "common/pipe_protocol.h"

namespace tolvan {
namespace {

TEST(MersenneTwister, MatchesTheReferenceSeedings) {
  // init_genrand: the same sequence as the standard library's mt19937.
  MersenneTwister single(5489);
  // std::mt19937 seeded with one integer uses the same seeding as InitGenrand, so the outputs must
  // match word for word.
  std::mt19937 standard(5489);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(single.Next(), standard());
  // init_by_array: the reference implementation's published first outputs.
  const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
  MersenneTwister array;
  array.InitByArray(key, 4);
  for (uint32_t expected : {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u}) {
    EXPECT_EQ(array.Next(), expected);
  }
}

// Both ends of the handshake use the key words from pipe_protocol.h.
CAuthorizer Keyed() {
  CAuthorizer authorizer;
  authorizer.SetKey(kChallengeKeyWord1, kChallengeKeyWord2);
  return authorizer;
}

TEST(CAuthorizer, AnswersMatchIndependentlyComputedValues) {
  // Values computed with another MT19937 implementation seeded by array {key1, key2, c1}.
  struct Case {
    const char* challenge;
    const char* answer;
  } cases[] = {
      {"0123456789ABCDEF01234567", "07BA5A77B27853C83C74D0F3"},
      {"FFFFFFFFFFFFFFFFFFFFFFFF", "DAB4D4C6672E256CEAC03AA2"},
      {"A1B2C3D4E5F6000000000000", "0F9CCEAA594AB8B52C5A03A3"},
  };
  CAuthorizer authorizer = Keyed();
  for (const Case& c : cases) EXPECT_EQ(authorizer.MakeAnswer(c.challenge), c.answer) << c.challenge;
}

TEST(CAuthorizer, MalformedChallengesHaveNoAnswer) {
  CAuthorizer authorizer = Keyed();
  for (const char* bad : {"", "0123456789abcdef01234567", "0123456789ABCDEF0123456",
                          "0123456789ABCDEF012345678", "0123456789ABCDEG01234567",
                          " 123456789ABCDEF01234567"}) {
    EXPECT_EQ(authorizer.MakeAnswer(bad), "") << bad;
  }
}

TEST(CAuthorizer, AnswerDependsOnlyOnTheFirstTwelveCharactersAndTheKeys) {
  CAuthorizer authorizer = Keyed();
  // The last twelve characters differ completely yet the answers match, because MakeAnswer reads
  // only the first twelve.
  EXPECT_EQ(authorizer.MakeAnswer("0123456789AB000000000000"),
            authorizer.MakeAnswer("0123456789ABFFFFFFFFFFFF"));
  CAuthorizer other;
  // The same challenge under other keys must give another answer.
  other.SetKey(1, 2);
  EXPECT_NE(other.MakeAnswer("0123456789AB000000000000"),
            authorizer.MakeAnswer("0123456789AB000000000000"));
}

TEST(CAuthorizer, ChallengesAreTwentyFourUpperHexCharactersAndAnswerable) {
  CAuthorizer authorizer = Keyed();
  std::string first = authorizer.MakeChallenge();
  std::string second = authorizer.MakeChallenge();
  // Each call draws three fresh outputs from challenge_, so successive challenges differ.
  EXPECT_NE(first, second);
  for (const std::string& challenge : {first, second}) {
    // Hex3 always yields 24 characters, so this passes only while kHandshakeLength equals 24.
    ASSERT_EQ(challenge.size(), kHandshakeLength);
    EXPECT_EQ(Keyed().MakeAnswer(challenge).size(), kHandshakeLength) << challenge;
  }
}

}  // namespace
}  // namespace tolvan
