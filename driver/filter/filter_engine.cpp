#include "driver/filter/filter_engine.h"

#include <cstring>

namespace tolvan {

void FilterEngine::OnServiceConnected(uint32_t pid) {
  service_pid_ = pid;
  scanning_ = false;
}

void FilterEngine::OnServiceDisconnected(std::vector<Decision>* done) {
  service_pid_ = 0;
  // Without a service no request is sent again: each outstanding one continues with the
  // verdict that stands when no service answers.
  std::vector<uint32_t> waiting(queue_.begin(), queue_.end());
  for (const auto& [id, slot] : by_message_) waiting.push_back(slot);
  queue_.clear();
  by_message_.clear();
  for (uint32_t slot : waiting) {
    slots_[slot].message_id = 0;
    AfterAsk(slot, slots_[slot].no_service_verdict, 0, done);
  }
}

uint32_t FilterEngine::ExecuteCommand(const DriverCommand& command, uint32_t bytes) {
  // A command is exactly as long as its Size says; only CmdAddRule carries a record.
  if (bytes < kDriverCommandHeaderSize || command.size != bytes) return kStatusUnsuccessful;
  const uint32_t expected =
      command.code == CmdAddRule ? kAddRuleCommandSize : kDriverCommandHeaderSize;
  if (bytes != expected) return kStatusUnsuccessful;
  switch (command.code) {
    case CmdEnableScan:
      scanning_ = true;
      return kStatusSuccess;
    case CmdDisableScan:
      scanning_ = false;
      return kStatusSuccess;
    case CmdClearRules:
      scanning_ = false;
      rules_->Clear();
      ++table_generation_;
      return kStatusSuccess;
    case CmdAddRule: {
      uint32_t status = rules_->AddRecord(command.record);
      if (status == kStatusSuccess) ++table_generation_;
      return status;
    }
    case CmdUnloadProtectOn:
      unload_protected_ = true;
      return kStatusSuccess;
    case CmdUnloadProtectOff:
      unload_protected_ = false;
      return kStatusSuccess;
    case CmdGetVersion:
      return kDriverVersion;
    default:
      return kStatusUnsuccessful;
  }
}

uint32_t FilterEngine::NewSlot() {
  if (!free_slots_.empty()) {
    uint32_t s = free_slots_.back();
    free_slots_.pop_back();
    return s;
  }
  slots_.emplace_back();
  return static_cast<uint32_t>(slots_.size() - 1);
}

uint32_t FilterEngine::NewRequestId() {
  // 64-bit counter inside; the field holds 32 bits. Skip 0 and any id still outstanding.
  for (;;) {
    uint32_t id = static_cast<uint32_t>(++request_counter_);
    if (id != 0 && by_request_id_.find(id) == by_request_id_.end()) return id;
  }
}

bool FilterEngine::Begin(uint64_t ticket, ScanRequest* request,
                         const platform::ProcessIdentity& process, int64_t now, bool* block) {
  *block = false;
  if (!scanning_) return true;
  request->size = kScanRequestSize;
  request->flags = FlagRequest;
  request->id = NewRequestId();
  request->group_id = 0;
  uint32_t op = kNoOperation, group = 0;
  rules_->FindRecord(*request, 0, &op, &group);
  request->group_id = group;
  uint32_t slot = 0;
  return Walk(request, process, op, &slot, block, now, ticket);
}

bool FilterEngine::Walk(ScanRequest* request, const platform::ProcessIdentity& process,
                        uint32_t op, uint32_t* slot_out, bool* block, int64_t now,
                        uint64_t ticket) {
  // Every turn resumes after a strictly higher group, so the walk ends within the table's
  // size; the bound only guards against a table that misreports its groups.
  for (uint32_t turn = 0; turn <= 2 * kMaxRuleRecords + 2; ++turn) {
    if (op == OpBlock) {
      *block = true;
      ++counters_.blocked;
      return true;
    }
    if (op != OpAsk && op != OpAskOrBlock) {
      *block = false;
      return true;
    }
    uint32_t v = op == OpAsk ? VerdictNextGroup : VerdictBlock;
    uint32_t cached = 0;
    if (rules_->LookupVerdict(request->group_id, process, &cached)) {
      v = cached;
    } else if (service_pid_ != 0) {
      uint32_t slot = NewSlot();
      Slot& s = slots_[slot];
      s.used = true;
      s.ticket = ticket;
      s.message_id = 0;
      s.no_service_verdict = v;
      s.process = process;
      std::memcpy(&s.request, request, sizeof(ScanRequest));
      by_request_id_[request->id] = slot;
      Enqueue(slot, now);
      *slot_out = slot;
      return false;
    }
    if (v != VerdictNextGroup) {
      *block = v == VerdictBlock;
      if (*block) ++counters_.blocked;
      return true;
    }
    // Group numbers are compared in 64 bits: after the last group there is none.
    if (request->group_id == 0xFFFFFFFFu) break;
    uint32_t group = 0;
    op = kNoOperation;
    rules_->FindRecord(*request, request->group_id + 1, &op, &group);
    request->group_id = group;
    // A new exchange for the next group carries a new ID.
    if (op == OpAsk || op == OpAskOrBlock) {
      by_request_id_.erase(request->id);
      request->id = NewRequestId();
      request->flags = FlagRequest;
    }
  }
  *block = false;
  return true;
}

void FilterEngine::Enqueue(uint32_t slot, int64_t now) {
  Slot& s = slots_[slot];
  s.message_id = 0;
  if (s.request.flags & FlagNoTimeout) {
    s.deadline = -1;
  } else {
    s.deadline = now + kServiceTimeoutMs;
    deadlines_.push_back({s.deadline, slot, s.request.id, s.ticket});
  }
  queue_.push_back(slot);
}

bool FilterEngine::TakeNextToSend(ScanRequestMessage* out) {
  if (queue_.empty()) return false;
  uint32_t slot = queue_.front();
  queue_.pop_front();
  Slot& s = slots_[slot];
  s.message_id = ++message_counter_;
  by_message_[s.message_id] = slot;
  out->header.reply_length = kScanReplyMessageSize;
  out->header.reserved = 0;
  out->header.message_id = s.message_id;
  std::memcpy(&out->request, &s.request, sizeof(ScanRequest));
  ++counters_.requests;
  return true;
}

void FilterEngine::OnSendFailed(uint64_t message_id, std::vector<Decision>* done) {
  auto it = by_message_.find(message_id);
  if (it == by_message_.end()) return;
  uint32_t slot = it->second;
  by_message_.erase(it);
  Finish(slot, false, done);
}

void FilterEngine::OnReply(const ScanReplyMessage& reply, uint32_t bytes, int64_t now,
                           std::vector<Decision>* done) {
  auto it = by_message_.find(reply.header.message_id);
  if (it == by_message_.end()) return;  // late (timed out) or never sent
  uint32_t slot = it->second;
  by_message_.erase(it);
  Slot& s = slots_[slot];
  s.message_id = 0;
  if (bytes != kScanReplyMessageSize || reply.reply.size != kScanReplySize) {
    ++counters_.bad_replies;
    Finish(slot, false, done);  // a malformed reply is no answer: allow
    return;
  }
  const uint32_t v = reply.reply.verdict;
  // Only a block or a next-group verdict is worth remembering; a pending or an allow
  // must be asked again.
  if ((reply.reply.flags & ReplyCacheable) && (v == VerdictBlock || v == VerdictNextGroup))
    rules_->RememberVerdict(s.request.group_id, s.process, v);
  if (v == VerdictPending) {
    s.request.flags |= FlagNoTimeout;
    queue_.push_back(slot);
    s.deadline = -1;
    return;
  }
  AfterAsk(slot, v, now, done);
}

void FilterEngine::AfterAsk(uint32_t slot, uint32_t v, int64_t now,
                            std::vector<Decision>* done) {
  Slot& s = slots_[slot];
  if (v != VerdictNextGroup) {
    Finish(slot, v == VerdictBlock, done);
    return;
  }
  if (s.request.group_id == 0xFFFFFFFFu) {
    Finish(slot, false, done);
    return;
  }
  uint32_t op = kNoOperation, group = 0;
  rules_->FindRecord(s.request, s.request.group_id + 1, &op, &group);
  s.request.group_id = group;
  by_request_id_.erase(s.request.id);
  s.request.id = NewRequestId();
  s.request.flags = FlagRequest;
  uint32_t next_slot = 0;
  bool block = false;
  // Walk on a copy: a new slot may be taken (and the slot vector may grow).
  ScanRequest request;
  std::memcpy(&request, &s.request, sizeof(request));
  platform::ProcessIdentity process = s.process;
  uint64_t ticket = s.ticket;
  s.used = false;
  free_slots_.push_back(slot);
  if (Walk(&request, process, op, &next_slot, &block, now, ticket)) {
    done->push_back({ticket, block});
  }
}

void FilterEngine::Finish(uint32_t slot, bool block, std::vector<Decision>* done) {
  Slot& s = slots_[slot];
  if (block) ++counters_.blocked;
  by_request_id_.erase(s.request.id);
  done->push_back({s.ticket, block});
  s.used = false;
  s.message_id = 0;
  free_slots_.push_back(slot);
}

void FilterEngine::OnTimer(int64_t now, std::vector<Decision>* done) {
  while (!deadlines_.empty() && deadlines_.front().at <= now) {
    Deadline d = deadlines_.front();
    deadlines_.pop_front();
    Slot& s = slots_[d.slot];
    // Still the same exchange, still under its time-out?
    if (!s.used || s.ticket != d.ticket || s.request.id != d.request_id || s.deadline != d.at)
      continue;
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
    Finish(d.slot, false, done);  // no answer in time: allow
  }
}

int64_t FilterEngine::NextDeadline() {
  while (!deadlines_.empty()) {
    const Deadline& d = deadlines_.front();
    const Slot& s = slots_[d.slot];
    if (s.used && s.ticket == d.ticket && s.request.id == d.request_id && s.deadline == d.at)
      return d.at;
    deadlines_.pop_front();
  }
  return -1;
}

}  // namespace tolvan
