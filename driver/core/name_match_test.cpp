#include "driver/core/name_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf16.h"

namespace tolvan {
namespace {

struct MatchCase {
  std::u16string expression;
  std::u16string name;
  bool matches;
};

void ExpectCases(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(IsNameInExpression(c.expression, c.name), c.matches)
        << ToUtf8(c.expression) << " vs " << ToUtf8(c.name);
  }
}

TEST(NameMatchTest, StarAndQuestionMark) {
  ExpectCases({
      {u"*.TXT", u"a.txt", true},
      {u"*.TXT", u".txt", true},
      {u"*.TXT", u"a.txt.bak", false},
      {u"/HOME/*", u"/home/u/deep/er/file", true},  // * crosses separators
      {u"/HOME/*/SECRET/*", u"/home/u/x/secret/y", true},
      {u"/HOME/*/SECRET/*", u"/home/u/x/public/y", false},
      {u"*", u"anything", true},
      {u"**A**", u"xxAyy", true},
      {u"*AB", u"aab", true},
      {u"*AAB", u"aaaaab", true},
      {u"?", u"a", true},
      {u"?", u"ab", false},
      {u"??", u"a.", true},  // ? takes a dot too
      {u"A?C", u"abc", true},
      {u"A?C", u"ac", false},
      {u"ABC", u"abc", true},
      {u"ABC", u"abcd", false},
      {u"*", u"", false},  // an empty name matches only an empty expression
      {u"", u"", true},
      {u"", u"a", false},
  });
}

TEST(NameMatchTest, DosWildcards) {
  ExpectCases({
      // < takes anything but the last dot of the name.
      {u"<", u"abc", true},
      {u"<", u"a.b", false},
      {u"<.TXT", u"a.b.txt", true},
      {u"<.TXT", u"a.txt", true},
      {u"<.TXT", u"atxt", false},
      {u"<B", u"a.b", false},
      // > is one unit other than a dot; at a dot or the end it takes nothing.
      {u"A>", u"ab", true},
      {u"A>", u"a", true},
      {u"A>>", u"ab", true},
      {u"A>", u"abc", false},
      {u"A>.TXT", u"a.txt", true},
      {u"A>.TXT", u"ab.txt", true},
      {u"A>", u"a.", false},
      // " is a dot, or nothing at the end of the name.
      {u"A\"", u"a.", true},
      {u"A\"", u"a", true},
      {u"A\"B", u"a.b", true},
      {u"A\"B", u"ab", false},
      // The DOS forms of *.* and ????????.???
      {u"<\"*", u"foo", true},
      {u"<\"*", u"foo.txt", true},
      {u"<\"*", u"a.b.c", true},
      {u">>>>>>>>\">>>", u"ab.c", true},
      {u">>>>>>>>\">>>", u"abcdefghi.c", false},
  });
}

TEST(NameMatchTest, NameIsComparedUpperCased) {
  ExpectCases({
      {u"*.DOCX", u"Report.DocX", true},
      {u"*.docx", u"report.docx", false},  // patterns must arrive upper case
      {u"/HOME/ÉTÉ/*", u"/home/été/x", true},
      {u"/ДОКУМЕНТЫ/*", u"/документы/план", true},
      {u"ΩΜΕΓΑ", u"ωμεγα", true},
      {u"ＡＢＣ", u"ａｂｃ", true},  // full-width
      {u"STRASSE", u"straße", false},   // 1:1 table: ß stays ß
      {u"STRAßE", u"straße", true},
      {u"機密*", u"機密文書.txt", true},
  });
}

TEST(NameMatchTest, RecordPathRuleRejectsEmptyAndLongerPatterns) {
  EXPECT_TRUE(IsNameInExpression(u"A*", u"a"));
  EXPECT_FALSE(PathPatternHolds(u"A*", u"a"));  // longer than the path
  EXPECT_FALSE(PathPatternHolds(u"", u"a"));
  EXPECT_TRUE(PathPatternHolds(u"A*", u"ab"));
  EXPECT_FALSE(IsNameInExpression(std::u16string(kMaxPatternUnits + 1, u'*'), u"x"));
}

// The meaning of the wildcards written as plainly as possible, to check the fast
// algorithms and the precheck against. Exponential; used on short texts only.
bool Oracle(std::u16string_view e, std::u16string_view s, size_t i, size_t j) {
  const size_t n = e.size(), m = s.size();
  if (i == n) return j == m;
  const bool end = j == m;
  const bool dot = !end && s[j] == u'.';
  bool later_dot = false;
  for (size_t k = j + 1; k < m; ++k) later_dot = later_dot || s[k] == u'.';
  switch (e[i]) {
    case u'*':
      return Oracle(e, s, i + 1, j) || (!end && Oracle(e, s, i, j + 1));
    case u'<':
      return Oracle(e, s, i + 1, j) || (!end && (!dot || later_dot) && Oracle(e, s, i, j + 1));
    case u'?':
      return !end && Oracle(e, s, i + 1, j + 1);
    case u'>':
      return (!end && !dot && Oracle(e, s, i + 1, j + 1)) || ((end || dot) && Oracle(e, s, i + 1, j));
    case u'"':
      return (dot && Oracle(e, s, i + 1, j + 1)) || (end && Oracle(e, s, i + 1, j));
    default:
      return !end && Utf16Upcase(s[j]) == e[i] && Oracle(e, s, i + 1, j + 1);
  }
}

TEST(NameMatchTest, AgreesWithThePlainDefinitionOnRandomTexts) {
  std::mt19937 random(7);
  const std::u16string pattern_units = u"*?<>\"A.B\\";
  const std::u16string name_units = u"aAbB.\\x";
  const auto draw = [&](const std::u16string& units, size_t max) {
    std::u16string text(random() % (max + 1), u' ');
    for (char16_t& unit : text) unit = units[random() % units.size()];
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::u16string e = draw(pattern_units, 6);
    const std::u16string s = draw(name_units, 8);
    const bool expected = (e.empty() || s.empty()) ? e.empty() && s.empty() : Oracle(e, s, 0, 0);
    ASSERT_EQ(IsNameInExpression(e, s), expected) << ToUtf8(e) << " vs " << ToUtf8(s);
    const PatternFilter filter(e);
    ASSERT_EQ(PathPatternHolds(e, filter, s, PatternFilter::Ends(s)), PathPatternHolds(e, s))
        << ToUtf8(e) << " vs " << ToUtf8(s);
  }
}

TEST(NameMatchTest, LongInputsStayPolynomial) {
  // Backtracking matchers take exponential time here; this one must not.
  const std::u16string pattern = std::u16string(500, u'*') + u"B";
  const std::u16string dos = std::u16string(500, u'<') + u"B";
  const std::u16string name(1024, u'a');
  EXPECT_FALSE(IsNameInExpression(pattern, name));
  EXPECT_FALSE(IsNameInExpression(dos, name));
}

}  // namespace
}  // namespace tolvan
