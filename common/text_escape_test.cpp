/*
 * Checks the escape tables in both directions, including the rule that replaced text is never
 * scanned again. Also checks how CIFPtr handles ownership: the test expects only owned pointers to
 * be deleted, on destruction or when Attach is given a different pointer.
 */
#include "common/text_escape.h"

#include <gtest/gtest.h>

#include "common/if_ptr.h"

namespace tolvan {
namespace {

TEST(TextEscapeTest, XmlTableBothWays) {
  struct Case {
    const char* plain;
    const char* escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a<b>c&d", "a&lt;b&gt;c&amp;d"},
      {"&lt;", "&amp;lt;"},
      {"&amp;", "&amp;amp;"},
      {"\"'\t\r\n", "\"'\t\r\n"},
      {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
  };
  const CTextEscape& xml = CTextEscape::Xml();
  // For "&lt;", the '&' becomes "&amp;" and the scan resumes after it, so "lt;" is copied as it
  // is, which gives "&amp;lt;".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(xml.Escape(c.plain), c.escaped);
    EXPECT_EQ(xml.Unescape(c.escaped), c.plain);
  }
  // Unknown entities and a bare ampersand are left as they are.
  EXPECT_EQ(xml.Unescape("&quot; & &l"), "&quot; & &l");
}

TEST(TextEscapeTest, EventLogTableIsSinglePass) {
  CTextEscape log;
  log.AddPair("&cr;", "\r");
  log.AddPair("&lf;", "\n");
  log.AddPair("&dc;", "\"");
  log.AddPair("&eq;", "=");
  log.AddPair("&amp;", "&");
  const std::string plain = "a=b\r\n\"&cr;\"&";
  const std::string escaped = log.Escape(plain);
  // The plain "&cr;" escapes to "&amp;cr;". Unescape matches "&amp;" and resumes at "cr;", so it
  // gets "&cr;" back and not a carriage return.
  EXPECT_EQ(escaped, "a&eq;b&cr;&lf;&dc;&amp;cr;&dc;&amp;");
  EXPECT_EQ(log.Unescape(escaped), plain);
}

TEST(TextEscapeTest, EarliestMatchWinsAndTableOrderBreaksTies) {
  CTextEscape t;
  t.AddPair("[long]", "ab");
  t.AddPair("[short]", "a");
  // At 'a', "ab" is tried first and matches. At the second 'a', "ab" runs past the end, so "a"
  // matches instead.
  EXPECT_EQ(t.Escape("xab a"), "x[long] [short]");
  // Only the unescape direction gains a pair, because the escape direction would have to search
  // for the empty text.
  t.AddPair("[never]", "");  // an empty search text is ignored
  EXPECT_EQ(t.Escape("b"), "b");
}

struct Counted {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() { ++*deaths; }
  int* deaths;
};

TEST(IFPtrTest, DeletesOnlyWhatItOwns) {
  int deaths = 0;
  Counted borrowed(&deaths);
  {
    CIFPtr<Counted> owned(new Counted(&deaths), true);
    CIFPtr<Counted> lent(&borrowed, false);
    EXPECT_TRUE(owned.IsOwned());
    EXPECT_FALSE(lent.IsOwned());
  }
  EXPECT_EQ(deaths, 1);

  CIFPtr<Counted> holder(new Counted(&deaths), true);
  holder.Attach(&borrowed, false);  // the owned one goes
  EXPECT_EQ(deaths, 2);
  // The test expects that attaching the same pointer again destroys nothing.
  holder.Attach(&borrowed, false);  // same pointer again: nothing happens
  EXPECT_EQ(deaths, 2);
  CIFPtr<Counted> moved = std::move(holder);
  EXPECT_FALSE(holder);
  EXPECT_EQ(moved.Get(), &borrowed);

  Counted* raw = new Counted(&deaths);
  CIFPtr<Counted> detached(raw, true);
  // Detach returns the pointer and gives up ownership, so the test deletes the object itself.
  EXPECT_EQ(detached.Detach(), raw);
  EXPECT_FALSE(detached.IsOwned());
  delete raw;
  EXPECT_EQ(deaths, 3);
}

}  // namespace
}  // namespace tolvan
