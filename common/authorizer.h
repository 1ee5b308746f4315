// CAuthorizer: the challenge a command connection starts with, and its answer. The server
// sends 24 upper-case hex characters drawn from a Mersenne Twister; the client proves it
// speaks our protocol by answering with a second Mersenne Twister seeded from the two key
// words and the challenge. Both sides compute the answer with MakeAnswer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

// The 32-bit Mersenne Twister MT19937 with the reference seedings init_genrand and
// init_by_array; the answer depends on their exact outputs.
class MersenneTwister {
 public:
  explicit MersenneTwister(uint32_t seed = 5489) { InitGenrand(seed); }
  void InitGenrand(uint32_t seed);
  void InitByArray(const uint32_t* key, size_t length);
  uint32_t Next();

 private:
  static constexpr int kN = 624;
  static constexpr int kM = 397;
  uint32_t state_[kN];
  int index_ = kN + 1;
};

class CAuthorizer {
 public:
  CAuthorizer();

  void SetKey(uint32_t word1, uint32_t word2) {
    key1_ = word1;
    key2_ = word2;
  }
  // Three outputs of the challenge generator as "%08X%08X%08X".
  std::string MakeChallenge();
  // The answer to `challenge`; empty unless it is exactly 24 characters of 0-9 and A-F.
  std::string MakeAnswer(std::string_view challenge);

 private:
  uint32_t key1_ = 0;
  uint32_t key2_ = 0;
  MersenneTwister challenge_;
  MersenneTwister answer_;
};

}  // namespace tolvan
