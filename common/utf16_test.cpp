/*
 * Checks the UTF-8/UTF-16 conversions both ways, the escaping of bytes that are not valid UTF-8
 * into lone low surrogates and back, the replacement of other unpaired surrogates, the truncation
 * of bounded output to whole characters, and the one-to-one upper-case table.
 */
#include "common/utf16.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tolvan {
namespace {

struct RoundTripCase {
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf16Test, ConvertsBothWays) {
  const RoundTripCase cases[] = {
      {"", u""},
      {"/home/user/a.txt", u"/home/user/a.txt"},
      {"\xE6\xA9\x9F\xE5\xAF\x86.docx", u"機密.docx"},
      {"\xC3\xA9t\xC3\xA9", u"été"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16Test, InvalidBytesSurviveTheRoundTrip) {
  const std::string names[] = {
      "bad\xFFname", "\xC0\xAF", "\xED\xA0\x80", "cut\xE6\xA9", "\xF4\x90\x80\x80", "\x80",
  };
  for (const std::string& name : names) {
    const std::u16string wide = ToUtf16(name);
    EXPECT_EQ(ToUtf8(wide), name);
    for (char16_t unit : wide) {
      // Every surrogate produced here must be an escape; none of these inputs is valid UTF-8, so
      // no real pair may appear.
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        EXPECT_TRUE(unit >= 0xDC80 && unit <= 0xDCFF);
      }
    }
  }
  // The escape keeps the byte in its low eight bits: 0xFF becomes 0xDCFF.
  EXPECT_EQ(ToUtf16("a\xFF"), (std::u16string{u'a', char16_t{0xDCFF}}));
}

TEST(Utf16Test, UnpairedSurrogatesOutsideTheEscapesBecomeReplacement) {
  EXPECT_EQ(ToUtf8(std::u16string{char16_t{0xD800}, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(ToUtf8(std::u16string{char16_t{0xDC10}}), "\xEF\xBF\xBD");
}

TEST(Utf16Test, BoundedOutputIsAPrefixOfWholeCharacters) {
  std::array<char16_t, 2> small{};
  // 'a' plus a surrogate pair needs 3 units; with room for 2 the pair is dropped whole and the
  // second slot keeps its zero.
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80", small), 3u);  // needs 3, the pair does not fit
  EXPECT_EQ(small[0], u'a');
  EXPECT_EQ(small[1], u'\0');
  std::array<char, 2> bytes{};
  // 'a' plus a three-byte character needs 4 bytes; only 'a' fits in 2.
  EXPECT_EQ(Utf16ToUtf8(u"a機", bytes), 4u);
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[1], '\0');
}

TEST(Utf16Test, UpcaseIsOneToOne) {
  struct Case {
    char16_t in, out;
  };
  const Case cases[] = {
      {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'1', u'1'}, {u'\\', u'\\'},
      {u'é', u'É'}, {u'ÿ', u'Ÿ'}, {u'ж', u'Ж'}, {u'ω', u'Ω'}, {u'ß', u'ß'},  // no 1:1 upper
      {u'ａ', u'Ａ'}, {u'機', u'機'}, {char16_t{0xDC80}, char16_t{0xDC80}},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16Upcase(c.in), c.out) << int(c.in);
  // The string form maps each code unit through the same table, so case changes never alter the
  // length.
  EXPECT_EQ(Utf16Upcase(u"/home/Été/файл.txt"), u"/HOME/ÉTÉ/ФАЙЛ.TXT");
}

}  // namespace
}  // namespace tolvan
