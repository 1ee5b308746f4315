// CUIAlert: the service's single alert desk. One alert at a time is open: a scanner thread
// takes the slot, posts the alert to every connected user interface as "AlertBroadcast"
// (again and again, with the same ID, while nobody answers), and waits; the first
// "AlertResponse" with the posted alert's ID wins, and later or stray answers are refused
// and change nothing. An "accept for this rule" answer is remembered for the same object,
// program and rule until the scanner starts again, so the same question is not put twice.
//
// IDs run from 10000 to 32767 and start again at 10000. An ID names one posting: it
// advances when its alert is answered and when an alert that was posted is given up, so an
// answer meant for an alert that is gone can never answer the next one.
//
// An alert concerns the user whose program waits: it is sent to that user's interfaces and
// the administrators', and only they may answer it (service/ui/peer_authority.h).
//
// Thread use: scanner threads (Acquire .. Release, through CUIAlertAccess), the command
// thread (Respond), the host (ClearCache at every scanner start, SetStopping around a
// scanner stop). One lock guards everything; the broadcast is sent outside it.
#pragma once

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "common/buffer.h"
#include "service/alert/alert_channel.h"
#include "service/ui/peer_authority.h"
#include "service/ui/service_parts.h"

namespace tolvan {

class CProtectRule;

inline constexpr int kFirstAlertId = 10000;
inline constexpr int kLastAlertId = 32767;
inline constexpr size_t kAlertCacheSize = 20;
// How long a posted alert waits for its answer before it is posted again.
inline constexpr std::chrono::milliseconds kAlertRepostInterval{1500};
// The answer code and flags while no answer has come.
inline constexpr int kNoAlertAnswer = -1;

// What an alert shows: the object, the program that asked and the rule that protects it.
struct AlertSubject {
  std::string_view target_path;
  std::string_view program_path;
  uint32_t pid = 0;
  std::string_view user;
  uint32_t owner_uid = kUnknownAlertOwner;  // the program's user: whom the alert concerns
  std::string_view rule_name;
  const CProtectRule* rule = nullptr;  // the rule's copy; null sends the name only
  uint32_t access_flags = 0;           // the request's AccessFlags (write 1, execute 2)
  std::time_t since = 0;               // when the question began; 0 sends no time
};

// "execute", "write" or "read": the access an alert asks about, from its AccessFlags.
std::string_view AlertAccessName(uint32_t access_flags);

// One remembered answer.
struct CUIAlertCache {
  std::string target_path;
  std::string program_path;
  std::string rule_name;
  int code = kNoAlertAnswer;
  int flags = 0;
};

// The "AlertBroadcast" packet of alert `id`: the subject and, of the rule, its Name,
// EditInfo and ProtectInfo::EventType only, so the packet stays within a client's read.
void BuildAlertPacket(int id, const AlertSubject& subject, CCommandPacket& packet);

class CUIAlert : public AlertResponder {
 public:
  // `channel` must outlive the desk.
  explicit CUIAlert(AlertChannel* channel);
  ~CUIAlert() override;
  CUIAlert(const CUIAlert&) = delete;
  CUIAlert& operator=(const CUIAlert&) = delete;

  // True once a user interface has connected since the service started.
  bool IsUIAvailable();

  // Takes the alert slot without waiting: 0, or -1 while another alert is open.
  int Acquire();
  // Gives the slot back (REQUIRES: taken by this caller).
  void Release();

  // REQUIRES: the slot is held. Posts the alert, or answers it from the cache. 0 when
  // posted, answered from the cache, or answered already (then nothing is sent); -1 when
  // no user interface is connected now or the post failed.
  int Alert(const AlertSubject& subject);

  // Waits up to `timeout` for the answer; returns early when the desk is stopping. True
  // when an answer is there.
  bool WaitAnswer(std::chrono::milliseconds timeout);
  int GetAnswer();
  int GetFlags();

  // The AlertResponse command: 0 when `alert_id` is the posted, unanswered alert and
  // `answerer` may give that answer (the answer is stored and the waiting thread woken);
  // kAlertNotWaiting or kAlertAnswerRefused otherwise (nothing changes). The terminate
  // flag is kept only for an answerer who could end the program themselves.
  int Respond(int alert_id, int answer_code, int flags, const PipePeer& answerer) override;
  // The same, answered by an administrator.
  int Respond(int alert_id, int answer_code, int flags);

  // The cache of remembered answers: entries oldest first, at most kAlertCacheSize.
  void AddAlertCache(std::string_view target_path, std::string_view program_path,
                     std::string_view rule_name, int code, int flags);
  // 1 with the code and flags of the first matching entry (paths ignoring case, rule name
  // exactly); -1 when none matches.
  int FindAlertCache(std::string_view target_path, std::string_view program_path,
                     std::string_view rule_name, int* code, int* flags);
  void ClearCache();

  // While stopping, waits end at once (a scanner stop must not wait for a user).
  void SetStopping(bool stopping);
  bool IsStopping();

  int CurrentAlertId();

  // The packet of the alert waiting for an answer now and its owner: 0 with a copy in
  // `out`, -1 when none waits.
  int GetWaitingAlert(CCommandPacket& out, uint32_t* owner_uid) override;

 private:
  // REQUIRES: mutex_ held.
  void AdvanceId();
  void AddCacheLocked(std::string_view target_path, std::string_view program_path,
                      std::string_view rule_name, int code, int flags);
  int FindCacheLocked(std::string_view target_path, std::string_view program_path,
                      std::string_view rule_name, int* code, int* flags);

  AlertChannel* channel_;
  std::mutex mutex_;
  std::condition_variable answered_;
  bool slot_taken_ = false;    // GUARDED_BY(mutex_)
  bool posted_ = false;        // GUARDED_BY(mutex_): the current ID went out, unanswered
  bool id_used_ = false;       // GUARDED_BY(mutex_): the current ID went out at least once
  bool stopping_ = false;      // GUARDED_BY(mutex_)
  int alert_id_ = kFirstAlertId;  // GUARDED_BY(mutex_)
  int answer_ = kNoAlertAnswer;   // GUARDED_BY(mutex_)
  int flags_ = 0;                 // GUARDED_BY(mutex_)
  std::string target_path_;       // GUARDED_BY(mutex_): of the posted alert, for the cache
  std::string program_path_;      // GUARDED_BY(mutex_)
  std::string rule_name_;         // GUARDED_BY(mutex_)
  uint32_t owner_uid_ = kUnknownAlertOwner;  // GUARDED_BY(mutex_): of the posted alert
  CBuffer posted_packet_;         // GUARDED_BY(mutex_): the packet of the posted alert
  std::deque<CUIAlertCache> cache_;  // GUARDED_BY(mutex_)
};

}  // namespace tolvan
