/*
 * Implements the 32-bit Mersenne Twister and the handshake built on it. CAuthorizer owns two
 * generators: challenge_ is seeded once from the clocks and advances with every challenge, while
 * answer_ is reseeded on every MakeAnswer from the two key words and the challenge's first 16
 * bits, so equal keys and challenges always give equal answers. SetKey must come before MakeAnswer
 * for the answer to use the real keys.
 */
#include "common/authorizer.h"

#include <chrono>
#include <cstdio>

namespace tolvan {

void MersenneTwister::InitGenrand(uint32_t seed) {
  state_[0] = seed;
  // Each word is derived from the one before it and its index, filling all kN words from a single
  // seed.
  for (int i = 1; i < kN; ++i) {
    state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  }
  // index_ at kN makes the next Next() regenerate the whole state before returning anything.
  index_ = kN;
}

void MersenneTwister::InitByArray(const uint32_t* key, size_t length) {
  InitGenrand(19650218u);
  int i = 1;
  size_t j = 0;
  // Runs max(kN, length) times, so every state word is mixed with a key word and short keys wrap
  // around through j.
  for (size_t k = (kN > static_cast<int>(length) ? kN : length); k > 0; --k) {
    state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] +
                static_cast<uint32_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      state_[0] = state_[kN - 1];
      i = 1;
    }
    if (j >= length) j = 0;
  }
  for (int k = kN - 1; k > 0; --k) {
    state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) -
                static_cast<uint32_t>(i);
    ++i;
    if (i >= kN) {
      state_[0] = state_[kN - 1];
      i = 1;
    }
  }
  // The first word is set to a fixed value after mixing, as the reference seeding does.
  state_[0] = 0x80000000u;
}

uint32_t MersenneTwister::Next() {
  static constexpr uint32_t kMatrix[2] = {0u, 0x9908b0dfu};
  constexpr uint32_t kUpper = 0x80000000u;
  constexpr uint32_t kLower = 0x7fffffffu;
  // Output is produced in blocks: when all kN words have been handed out, the whole state is
  // regenerated in place.
  if (index_ >= kN) {
    if (index_ == kN + 1) InitGenrand(5489u);
    int k = 0;
    for (; k < kN - kM; ++k) {
      uint32_t y = (state_[k] & kUpper) | (state_[k + 1] & kLower);
      state_[k] = state_[k + kM] ^ (y >> 1) ^ kMatrix[y & 1u];
    }
    // Past kN - kM the partner index k + kM would run off the end, so it wraps to k + kM - kN.
    for (; k < kN - 1; ++k) {
      uint32_t y = (state_[k] & kUpper) | (state_[k + 1] & kLower);
      state_[k] = state_[k + (kM - kN)] ^ (y >> 1) ^ kMatrix[y & 1u];
    }
    // The last word pairs with state_[0], closing the ring.
    uint32_t y = (state_[kN - 1] & kUpper) | (state_[0] & kLower);
    state_[kN - 1] = state_[kM - 1] ^ (y >> 1) ^ kMatrix[y & 1u];
    index_ = 0;
  }
  uint32_t y = state_[index_++];
  // Tempering: each raw state word goes through fixed shifts and masks before it is returned.
  y ^= (y >> 11);
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= (y >> 18);
  return y;
}

namespace {

uint32_t SecondsNow() {
  using namespace std::chrono;
  // Seconds since the epoch, truncated to 32 bits; used only as seed material.
  return static_cast<uint32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

uint32_t TickMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Hex3(uint32_t a, uint32_t b, uint32_t c) {
  char text[32];
  // Three words of eight hex digits each make 24 characters, which with the NUL fit in 32.
  std::snprintf(text, sizeof(text), "%08X%08X%08X", a, b, c);
  return text;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

uint32_t HexWord(std::string_view four) {
  uint32_t value = 0;
  // Expects the caller to have checked for 0-9 and A-F; for example, "00FF" gives 0*16... then
  // 15*16 + 15 = 255.
  for (char c : four) value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return value;
}

}  // namespace

// The seeds given here are replaced at once: challenge_ is reseeded below, and answer_ on every
// MakeAnswer.
CAuthorizer::CAuthorizer() : challenge_(SecondsNow()), answer_(SecondsNow()) {
  // Wall clock plus the monotonic tick, so two authorizers made in the same second still differ
  // through the milliseconds.
  uint32_t seed[2] = {SecondsNow() + TickMs(), TickMs()};
  challenge_.InitByArray(seed, 2);
}

std::string CAuthorizer::MakeChallenge() {
  uint32_t r1 = challenge_.Next();
  uint32_t r2 = challenge_.Next();
  uint32_t r3 = challenge_.Next();
  return Hex3(r1, r2, r3);
}

std::string CAuthorizer::MakeAnswer(std::string_view challenge) {
  if (challenge.size() != 24) return {};
  for (char c : challenge) {
    if (!IsUpperHex(c)) return {};
  }
  // Four characters per word, so c1..c3 are 16-bit values read from the first 12 characters only;
  // the last 12 never affect the answer.
  uint32_t c1 = HexWord(challenge.substr(0, 4));
  uint32_t c2 = HexWord(challenge.substr(4, 4));
  uint32_t c3 = HexWord(challenge.substr(8, 4));
  uint32_t seed[3] = {key1_, key2_, c1};
  // Reseeding on every call makes the answer a function of the keys and c1 alone, independent of
  // earlier calls.
  answer_.InitByArray(seed, 3);
  uint32_t e1 = answer_.Next();
  uint32_t e2 = answer_.Next();
  uint32_t e3 = answer_.Next();
  // Each 16-bit challenge word is XORed with a full 32-bit generator output, so each of the three
  // printed words uses all eight digits.
  return Hex3(c1 ^ e1, c2 ^ e2, c3 ^ e3);
}

}  // namespace tolvan
