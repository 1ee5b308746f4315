/*
 * Holds one question at a time between a scanner thread and the user interfaces. A scanner takes
 * the slot with Acquire and calls Alert, which answers from the cache or builds and sends the
 * packet. It then waits in WaitAnswer, reads the answer and flags, and ends with Release. The
 * command thread's Respond stores the first valid answer and wakes the waiter through answered_.
 * All state sits under mutex_, and only the send runs without it.
 */
#include "service/alert/alert_desk.h"

#include "common/command_packet.h"
#include "common/pipe_commands.h"
#include "common/protect_rule.h"
#include "common/rule_manager_base.h"
#include "common/workspace_node.h"

namespace tolvan {

// Fills the packet from the subject. The rule's edit info and event type are copied only when a
// rule with a workspace is given; otherwise only its name goes out.
void BuildAlertPacket(int id, const AlertSubject& subject, CCommandPacket& packet) {
  packet.SetCommand(kBroadcastAlert);
  packet.SetBasicInt(kKeyAlertId, id);
  const CWorkspaceAccess& attached = packet.GetAttached();
  attached.SetString(kKeyAlertTargetPath, subject.target_path);
  attached.SetString(kKeyAlertProcessPath, subject.program_path);
  attached.SetUInt(kKeyAlertProcessPid, subject.pid);
  attached.SetString(kKeyAlertProcessUser, subject.user);
  attached.SetString(kKeyAlertAccess, AlertAccessName(subject.access_flags));
  // A zero start time sends no kKeyAlertSince field at all.
  if (subject.since != 0) attached.SetString(kKeyAlertSince, FormatLastUpdate(subject.since));
  CProtectRule shown(attached.GetChild(kNodeAlertRule));
  SetRuleText(shown, layout::kName, subject.rule_name);
  if (subject.rule != nullptr && subject.rule->GetWorkspace() != nullptr) {
    shown.GetEditInfo().CopyFrom(subject.rule->GetEditInfo());
    SetRuleText(shown, layout::kEventType, GetRuleText(*subject.rule, layout::kEventType));
  }
}

// Execute wins when both bits are set: flags 3 give "execute", 1 gives "write", 0 gives "read".
std::string_view AlertAccessName(uint32_t access_flags) {
  if ((access_flags & 2) != 0) return "execute";
  if ((access_flags & 1) != 0) return "write";
  return "read";
}

CUIAlert::CUIAlert(AlertChannel* channel) : channel_(channel) {}

int CUIAlert::GetWaitingAlert(CCommandPacket& out, uint32_t* owner_uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // -1 when nothing is posted, when an answer is in, or when no packet was ever stored. After a
  // failed send posted_ is false, so that alert is never handed out.
  if (!posted_ || answer_ != kNoAlertAnswer || posted_packet_.Size() == 0) return -1;
  *owner_uid = owner_uid_;
  return out.FromBuffer(posted_packet_) == 0 ? 0 : -1;
}

CUIAlert::~CUIAlert() = default;

bool CUIAlert::IsUIAvailable() { return channel_->EverConnected(); }

// Never waits. Clears posted_, answer and flags so the previous alert's answer cannot be read for
// this one. id_used_ was already reset by Release.
int CUIAlert::Acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot_taken_) return -1;
  slot_taken_ = true;
  posted_ = false;
  answer_ = kNoAlertAnswer;
  flags_ = 0;
  return 0;
}

void CUIAlert::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An alert given up unanswered takes its ID along: an answer to it that comes late
  // must not be taken for the next alert's.
  if (id_used_) AdvanceId();
  id_used_ = false;
  posted_ = false;
  slot_taken_ = false;
}

int CUIAlert::Alert(const AlertSubject& subject) {
  CCommandPacket packet;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!slot_taken_) return -1;
    // After an answer, repeated calls return 0 without sending, so a repost loop stops posting.
    if (answer_ != kNoAlertAnswer) return 0;  // answered: never posted again
    // Checked before the cache, so with no listener for this owner the call fails even when a
    // cached answer exists.
    if (channel_->ListenerCount(subject.owner_uid) < 1) return -1;
    int code = kNoAlertAnswer;
    int flags = 0;
    // A cache hit answers without posting. id_used_ stays false, so Release does not advance the
    // ID.
    if (FindCacheLocked(subject.target_path, subject.program_path, subject.rule_name, &code,
                        &flags) == 1) {
      answer_ = code;
      flags_ = flags;
      answered_.notify_all();
      return 0;
    }
    // Owned copies, because the subject holds only views and Respond needs these strings for the
    // cache after Alert has returned.
    target_path_.assign(subject.target_path);
    program_path_.assign(subject.program_path);
    rule_name_.assign(subject.rule_name);
    owner_uid_ = subject.owner_uid;
    // Every repost of an unanswered alert carries the same alert_id_.
    BuildAlertPacket(alert_id_, subject, packet);
    packet.ToBuffer(posted_packet_);
    posted_ = true;
    id_used_ = true;
  }
  // Sent outside the lock: the broadcast may wait a little for a slow listener, and the
  // answer may come back before it returns.
  if (channel_->SendAlert(packet, subject.owner_uid) == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // A Respond that arrived during the failed send still stands, so the call counts as answered.
  if (answer_ != kNoAlertAnswer) return 0;
  posted_ = false;  // the question ends here: an answer to it would change nothing
  return -1;
}

bool CUIAlert::WaitAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups. Stopping ends the wait early, but the result
  // reports only whether an answer came.
  answered_.wait_for(lock, timeout, [&] { return answer_ != kNoAlertAnswer || stopping_; });
  return answer_ != kNoAlertAnswer;
}

int CUIAlert::GetAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Outside a held slot no answer is reported, even if one is stored.
  return slot_taken_ ? answer_ : kNoAlertAnswer;
}

int CUIAlert::GetFlags() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slot_taken_ && answer_ != kNoAlertAnswer ? flags_ : kNoAlertAnswer;
}

int CUIAlert::Respond(int alert_id, int answer_code, int flags) {
  PipePeer administrator;
  // The default answerer is uid 0 with administrator set.
  administrator.credentials.uid = 0;
  administrator.administrator = true;
  return Respond(alert_id, answer_code, flags, administrator);
}

int CUIAlert::Respond(int alert_id, int answer_code, int flags, const PipePeer& answerer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second answer for the same alert fails here with kAlertNotWaiting, because answer_ is
  // already set and the ID has moved on.
  if (!slot_taken_ || !posted_ || alert_id != alert_id_ || answer_ != kNoAlertAnswer)
    return kAlertNotWaiting;
  if (!MayAnswerAlert(owner_uid_, answer_code, answerer)) return kAlertAnswerRefused;
  // The answer itself is still taken; only the terminate bit is dropped.
  if (!MayEndProcess(owner_uid_, answerer)) flags &= ~kAlertFlagTerminate;
  // Advancing here makes any later response carrying the old ID fail.
  AdvanceId();
  id_used_ = false;
  posted_ = false;
  answer_ = answer_code;
  flags_ = flags;
  // Only accept-for-this-rule answers are remembered; other answers are never cached.
  if (answer_code == kAlertAcceptRule) {
    // Ending a program is a decision about that one process: it is never repeated.
    AddCacheLocked(target_path_, program_path_, rule_name_, answer_code,
                   flags & ~kAlertFlagTerminate);
  }
  answered_.notify_all();
  return 0;
}

void CUIAlert::AddAlertCache(std::string_view target_path, std::string_view program_path,
                             std::string_view rule_name, int code, int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  AddCacheLocked(target_path, program_path, rule_name, code, flags);
}

void CUIAlert::AddCacheLocked(std::string_view target_path, std::string_view program_path,
                              std::string_view rule_name, int code, int flags) {
  // Duplicates are not merged. A 21st entry pushes out the oldest, and lookups return the oldest
  // match.
  cache_.push_back({std::string(target_path), std::string(program_path), std::string(rule_name),
                    code, flags});
  while (cache_.size() > kAlertCacheSize) cache_.pop_front();
}

int CUIAlert::FindAlertCache(std::string_view target_path, std::string_view program_path,
                             std::string_view rule_name, int* code, int* flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindCacheLocked(target_path, program_path, rule_name, code, flags);
}

int CUIAlert::FindCacheLocked(std::string_view target_path, std::string_view program_path,
                              std::string_view rule_name, int* code, int* flags) {
  // A linear scan over at most kAlertCacheSize entries.
  for (const CUIAlertCache& entry : cache_) {
    if (entry.rule_name == rule_name && EqualsIgnoreCase(entry.target_path, target_path) &&
        EqualsIgnoreCase(entry.program_path, program_path)) {
      *code = entry.code;
      *flags = entry.flags;
      return 1;
    }
  }
  return -1;
}

void CUIAlert::ClearCache() {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_.clear();
}

void CUIAlert::SetStopping(bool stopping) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = stopping;
  // Wakes every waiter so it re-checks the stopping flag at once.
  answered_.notify_all();
}

bool CUIAlert::IsStopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

int CUIAlert::CurrentAlertId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return alert_id_;
}

// Wraps after the last ID: 32767 is followed by 10000, and any other ID is followed by the next
// number.
void CUIAlert::AdvanceId() { alert_id_ = alert_id_ >= kLastAlertId ? kFirstAlertId : alert_id_ + 1; }

}  // namespace tolvan
