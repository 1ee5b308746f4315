/*
 * Pins the numeric end codes to their answers, so a renumbered constant or a changed answer breaks
 * a case here. Results 401, 0, -1 and 999 must send nothing.
 */
#include "tray/popup/popup_answer.h"

#include <gtest/gtest.h>

#include "tray/popup/popup_texts.h"

namespace tolvan::popup {
namespace {

// A null response means the result must map to no answer at all. Otherwise both the response and
// the exact option list must match.
TEST(PopupAnswer, EachResultSendsItsAnswer) {
  struct Case {
    int result;
    const char* response;  // nullptr: nothing is sent
    std::vector<std::string> options;
  } cases[] = {
      {111, "ALERT_TEMPORARY_ACCEPT_RULE", {}},
      {101, "ALERT_ACCEPT_RULE", {}},
      {201, "ALERT_TEMPORARY_BLOCK_FILE", {}},
      {301, "ALERT_BLOCK_ALL", {}},
      {302, "ALERT_BLOCK_ALL", {"ALERT_FLAG_TERMINATE_PROCESS"}},
      {1, "ALERT_TEMPORARY_BLOCK_FILE", {}},
      {2, "ALERT_TEMPORARY_BLOCK_FILE", {}},
      {401, nullptr, {}},
      {0, nullptr, {}},
      {-1, nullptr, {}},
      {999, nullptr, {}},
  };
  for (const Case& c : cases) {
    std::optional<AlertAnswer> answer = AnswerForResult(c.result);
    if (c.response == nullptr) {
      EXPECT_FALSE(answer.has_value()) << c.result;
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.result;
    EXPECT_EQ(answer->response, c.response) << c.result;
    EXPECT_EQ(answer->options, c.options) << c.result;
  }
}

// Items 0-3 map to 111, 101, 201 and 301, and item 3 with the forced end accepted maps to 302.
TEST(PopupAnswer, ChoicesEndTheDialogWithTheirCodes) {
  EXPECT_EQ(ResultForChoice(0, false, false), 111);
  EXPECT_EQ(ResultForChoice(1, false, false), 101);
  EXPECT_EQ(ResultForChoice(2, false, false), 201);
  EXPECT_EQ(ResultForChoice(3, false, false), 301);
  EXPECT_EQ(ResultForChoice(3, true, false), 302);
  EXPECT_EQ(ResultForChoice(4, false, false), -1);
  EXPECT_EQ(ResultForChoice(-1, false, false), -1);
  // The test flag wins over the forced end, so every item ends with 201.
  for (int item = 0; item < 4; ++item) EXPECT_EQ(ResultForChoice(item, true, true), 201);
}

}  // namespace
}  // namespace tolvan::popup
