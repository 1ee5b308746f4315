#include "driver/filter/filter_engine.h"

#include <algorithm>
#include <cstring>

namespace tolvan {

ScanRequest* FilterEngine::NextRequest() {
  if (next_slot_ == UINT32_MAX) {
    if (!free_slots_.empty()) {
      next_slot_ = free_slots_.back();
      free_slots_.pop_back();
    } else {
      slots_.push_back(std::make_unique<Slot>());
      next_slot_ = static_cast<uint32_t>(slots_.size() - 1);
    }
  }
  return &slots_[next_slot_]->request;
}

bool FilterEngine::Begin(uint64_t ticket, uint64_t start_time, int64_t now, bool* block) {
  NextRequest();
  const uint32_t slot = next_slot_;
  next_slot_ = UINT32_MAX;
  Slot& s = *slots_[slot];
  s.request.size = kScanRequestSize;
  s.request.flags = FlagRequest;
  s.request.id = core_->NextRequestId();
  s.request.group_id = 0;
  s.decision.emplace(*core_, s.request, start_time);
  if (s.decision->Start() == Decision::Next::kDone) {
    *block = s.decision->verdict() == VerdictBlock;
    if (*block) ++counters_.blocked;
    Release(slot);
    return true;
  }
  s.used = true;
  s.ticket = ticket;
  Enqueue(slot, now);
  return false;
}

bool FilterEngine::AllowedForAnyAccess(uint64_t start_time) {
  ScanRequest& request = *NextRequest();
  // The widest access first: it is the one most likely to ask or block, which ends the
  // probing after one walk.
  for (uint32_t access : {AccessWrite | AccessCreated, AccessWrite, 0u}) {
    request.access_flags = access;
    request.group_id = 0;
    request.flags = FlagRequest;
    Decision probe(*core_, request, start_time);
    if (probe.Start() != Decision::Next::kDone || probe.verdict() == VerdictBlock) return false;
  }
  return true;
}

void FilterEngine::Enqueue(uint32_t slot, int64_t now) {
  Slot& s = *slots_[slot];
  s.message_id = 0;
  s.wait = ++wait_counter_;
  // While a service hands over, nobody can answer: the clock starts when the next connects.
  if ((s.request.flags & FlagNoTimeout) || core_->awaiting_service() || successor_uploading_) {
    s.deadline = -1;
  } else {
    s.deadline = now + kServiceTimeoutMs;
    deadlines_.push_back({s.deadline, slot, s.wait});
  }
  queue_.push_back(slot);
}

void FilterEngine::Release(uint32_t slot) {
  Slot& s = *slots_[slot];
  s.used = false;
  s.message_id = 0;
  s.wait = ++wait_counter_;
  s.decision.reset();
  free_slots_.push_back(slot);
}

void FilterEngine::Step(uint32_t slot, Decision::Next next, int64_t now,
                        std::vector<Decided>* done) {
  if (next == Decision::Next::kDone) {
    Finish(slot, done);
  } else {
    Enqueue(slot, now);
  }
}

void FilterEngine::Finish(uint32_t slot, std::vector<Decided>* done) {
  Slot& s = *slots_[slot];
  const bool block = s.decision && s.decision->verdict() == VerdictBlock;
  if (block) ++counters_.blocked;
  done->push_back({s.ticket, block});
  Release(slot);
}

bool FilterEngine::TakeNextToSend(ScanRequestMessage* out) {
  if (queue_.empty()) return false;
  const uint32_t slot = queue_.front();
  queue_.pop_front();
  Slot& s = *slots_[slot];
  s.message_id = ++message_counter_;
  by_message_[s.message_id] = slot;
  out->header.reply_length = kScanReplyMessageSize;
  out->header.reserved = 0;
  out->header.message_id = s.message_id;
  std::memcpy(&out->request, &s.request, sizeof(ScanRequest));
  ++counters_.requests;
  return true;
}

void FilterEngine::OnReply(const ScanReplyMessage& reply, uint32_t bytes, int64_t now,
                           std::vector<Decided>* done) {
  auto it = by_message_.find(reply.header.message_id);
  if (it == by_message_.end()) return;  // late (timed out) or never sent
  const uint32_t slot = it->second;
  by_message_.erase(it);
  Slot& s = *slots_[slot];
  s.message_id = 0;
  if (bytes != kScanReplyMessageSize || reply.reply.size != kScanReplySize) {
    ++counters_.bad_replies;  // a malformed reply is no answer: allow
    Step(slot, s.decision->OnFailure(), now, done);
    return;
  }
  Step(slot, s.decision->OnReply(reply.reply), now, done);
}

void FilterEngine::OnSendFailed(uint64_t message_id, std::vector<Decided>* done) {
  auto it = by_message_.find(message_id);
  if (it == by_message_.end()) return;
  const uint32_t slot = it->second;
  by_message_.erase(it);
  slots_[slot]->message_id = 0;
  queue_.push_front(slot);
  (void)done;
}

void FilterEngine::OnServiceConnected(uint32_t pid, int64_t now) {
  const bool successor = core_->awaiting_service();
  core_->OnServiceConnected(pid);
  (void)now;
  successor_uploading_ = successor;
}

void FilterEngine::OnCommand(uint32_t code, int64_t now) {
  if (!successor_uploading_ || code != CmdEnableScan) return;
  successor_uploading_ = false;
  hand_over_until_ = -1;
  // What waited through the hand-over gets its 500 ms now (appended in time order).
  std::vector<uint32_t> waiting(queue_.begin(), queue_.end());
  for (const auto& [id, slot] : by_message_) waiting.push_back(slot);
  for (uint32_t slot : waiting) {
    Slot& s = *slots_[slot];
    if (s.request.flags & FlagNoTimeout) continue;
    s.wait = ++wait_counter_;
    s.deadline = now + kServiceTimeoutMs;
    deadlines_.push_back({s.deadline, slot, s.wait});
  }
}

void FilterEngine::OnServiceDisconnected(std::vector<Decided>* done, int64_t now) {
  core_->OnServiceDisconnected();
  successor_uploading_ = false;
  hand_over_until_ = -1;
  if (core_->awaiting_service()) {
    // Handed over: what was sent goes out again to the next service, oldest first, ahead
    // of what was still queued; no deadline runs until it connects.
    std::vector<std::pair<uint64_t, uint32_t>> sent(by_message_.begin(), by_message_.end());
    std::sort(sent.begin(), sent.end());
    by_message_.clear();
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) queue_.push_front(it->second);
    for (uint32_t slot : queue_) {
      Slot& s = *slots_[slot];
      s.message_id = 0;
      s.deadline = -1;
      s.wait = ++wait_counter_;  // the old deadlines no longer count
    }
    hand_over_until_ = now + kServiceHandOverMs;
    return;
  }
  DecideWithoutService(done);
}

void FilterEngine::DecideWithoutService(std::vector<Decided>* done) {
  std::vector<uint32_t> waiting(queue_.begin(), queue_.end());
  for (const auto& [id, slot] : by_message_) waiting.push_back(slot);
  queue_.clear();
  by_message_.clear();
  for (uint32_t slot : waiting) {
    Slot& s = *slots_[slot];
    s.message_id = 0;
    Decision::Next next = s.decision->OnNoService();
    // With no service nothing more can be asked; should a decision still want to, the
    // exchange counts as failed.
    if (next != Decision::Next::kDone) next = s.decision->OnFailure();
    Step(slot, next, 0, done);
  }
}

void FilterEngine::OnTimer(int64_t now, std::vector<Decided>* done) {
  if (hand_over_until_ >= 0 && now >= hand_over_until_) {
    // The successor did not come: the no-service rules apply, as after any disconnect.
    hand_over_until_ = -1;
    successor_uploading_ = false;
    core_->StopAwaitingService();
    DecideWithoutService(done);
  }
  while (!deadlines_.empty() && deadlines_.front().at <= now) {
    const Deadline d = deadlines_.front();
    deadlines_.pop_front();
    Slot& s = *slots_[d.slot];
    if (!s.used || s.wait != d.wait) continue;  // that wait is over
    ++counters_.timeouts;
    if (s.message_id != 0) {
      by_message_.erase(s.message_id);
    } else {
      for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (*it == d.slot) {
          queue_.erase(it);
          break;
        }
    }
    s.message_id = 0;
    // No answer in time: the record's no-service verdict, never a plain allow.
    Step(d.slot, s.decision->OnNoService(), now, done);
  }
}

int64_t FilterEngine::NextDeadline() {
  int64_t next = hand_over_until_;
  while (!deadlines_.empty()) {
    const Deadline& d = deadlines_.front();
    const Slot& s = *slots_[d.slot];
    if (s.used && s.wait == d.wait) return next >= 0 && next < d.at ? next : d.at;
    deadlines_.pop_front();
  }
  return next;
}

}  // namespace tolvan
