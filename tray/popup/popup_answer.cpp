/*
 * Maps popup end codes to the answer the tray sends, and maps answer-list items to end codes.
 * These two pure functions are shared by the dialog and the tray.
 */
#include "tray/popup/popup_answer.h"

#include "tray/popup/popup_texts.h"

namespace tolvan::popup {

// Deny, Enter (default OK) and default cancel all send the same temporary block. Ending the
// program adds one option to the block-all answer.
std::optional<AlertAnswer> AnswerForResult(int result) {
  switch (result) {
    case kResultAllowOnce:
      return AlertAnswer{"ALERT_TEMPORARY_ACCEPT_RULE", {}};
    case kResultAllowAndRemember:
      return AlertAnswer{"ALERT_ACCEPT_RULE", {}};
    case kResultDeny:
    case kResultDefaultOk:
    case kResultDefaultCancel:
      return AlertAnswer{"ALERT_TEMPORARY_BLOCK_FILE", {}};
    case kResultBlackList:
      return AlertAnswer{"ALERT_BLOCK_ALL", {}};
    case kResultBlackListAndEnd:
      return AlertAnswer{"ALERT_BLOCK_ALL", {"ALERT_FLAG_TERMINATE_PROCESS"}};
    default:
      return std::nullopt;
  }
}

// The range check comes first, so an item outside 0-3 gives -1 even in a test popup. Any valid
// item in a test popup gives deny.
int ResultForChoice(int item, bool force_end, bool test) {
  if (item < 0 || item > 3) return -1;
  if (test) return kResultDeny;
  switch (item) {
    case 0:
      return kResultAllowOnce;
    case 1:
      return kResultAllowAndRemember;
    case 2:
      return kResultDeny;
    default:
      return force_end ? kResultBlackListAndEnd : kResultBlackList;
  }
}

}  // namespace tolvan::popup
