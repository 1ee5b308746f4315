// The answer the tray sends for each way a popup can end, and the end code of each choice
// made in the popup. One table, used by the tray and checked by the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvan::popup {

struct AlertAnswer {
  std::string response;              // "AlertResponse"
  std::vector<std::string> options;  // "AlertOption" list
};

// The answer for a popup result; none for 401 (closed from outside), 0 (test popup) and
// unknown results.
std::optional<AlertAnswer> AnswerForResult(int result);

// The end code for choosing answer item `item` (0-3); for item 3, `force_end` says whether
// the forced end was accepted. In a test popup every choice ends with 201. -1 for an item
// that does not exist.
int ResultForChoice(int item, bool force_end, bool test);

}  // namespace tolvan::popup
