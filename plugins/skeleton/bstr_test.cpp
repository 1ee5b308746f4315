/*
 * Checks the BSTR allocator's length prefix, terminator, null handling and size limits, and the
 * UTF-8 round trip.
 */
#include "plugins/skeleton/bstr/bstr.h"

#include <gtest/gtest.h>

#include "plugins/skeleton/bstr_text.h"

namespace tolvan::plugin {
namespace {

TEST(Bstr, HoldsLengthPrefixAndTerminator) {
  struct Case {
    const char* bytes;
    uint32_t len;
    uint32_t units;
  };
  for (const Case& c : {Case{"", 0, 0}, Case{"ab", 2, 1}, Case{"abc", 3, 1},
                        Case{"a\0b\0c\0", 6, 3}}) {
    BstrPtr text(SysAllocStringByteLen(c.bytes, c.len));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringByteLen(text.get()), c.len);
    EXPECT_EQ(SysStringLen(text.get()), c.units);
    // Two zero bytes follow the text, aligned to a whole code unit.
    EXPECT_EQ(text.get()[(c.len + 1) / 2], u'\0');
  }
}

TEST(Bstr, NullReadsEmptyAndFreesQuietly) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // A null source with count 3 gives 6 zero bytes and a length of 3.
  BstrPtr zeros(SysAllocStringLen(nullptr, 3));
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(zeros.get()[0], u'\0');
  EXPECT_EQ(SysStringLen(zeros.get()), 3u);
}

TEST(Bstr, RefusesLengthsThePrefixCannotHold) {
  // 0xFFFFFFFF bytes exceed kMaxByteLen, and 0x80000000 code units exceed kMaxByteLen / 2, so both
  // calls return null before allocating.
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(BstrText, RoundTripsUtf8) {
  // The last text is not valid UTF-8; its raw byte must come back unchanged.
  for (std::string_view text : {"", "abc", "保護フォルダ \"Data\"", "\xff raw byte"}) {
    BstrPtr wide(NewBstr(text));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(BstrToUtf8(wide.get()), text);
  }
  EXPECT_EQ(BstrToUtf8(nullptr), "");
}

}  // namespace
}  // namespace tolvan::plugin
