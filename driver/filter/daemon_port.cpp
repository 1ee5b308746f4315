// The port side of the daemon: connections, their envelopes, and the requests sent to
// the service against its posted reads.
#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>

#include <cstring>

#include "common/utf16.h"
#include "driver/core/port_codec.h"

namespace tolvan {

using namespace daemon_detail;

// Sends queued requests while the service has credits, one credit per posted read, then answers
// whatever the engine has decided. On a failed send the engine records that request's outcome in
// done_ and the connection is closed; CloseConnection runs Deliver itself, so returning early
// loses no answer.
void FilterDaemon::Impl::Pump() {
  if (service_connection_ == 0) return;
  auto it = connections_.find(service_connection_);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  ScanRequestMessage message;
  // With no credits left, requests stay queued in the engine until a kPostRead or kReplyAndRead
  // envelope adds a credit and calls Pump again.
  while (c.credits > 0 && engine_.TakeNextToSend(&message)) {
    --c.credits;
    size_t len = EncodeMessage(message, tx_);
    if (platform::SendMessage(c.fd.Get(), tx_, len, 0) != 0) {
      // The connection is broken (a service that hands over shuts it down): its end
      // decides the request, never the failed send.
      log_.Postf("sending a request to the service failed: %s", strerror(errno));
      engine_.OnSendFailed(message.header.message_id, &done_);
      CloseConnection(service_connection_);
      return;
    }
  }
  Deliver();
}

// Drains every pending coverage notice into the shared notice_ request and sends each to all
// greeted notice connections. notice_ is zeroed first, so fields not set here go out as 0.
void FilterDaemon::Impl::SendNotices() {
  CoverageNotice notice;
  while (coverage_.TakeNotice(&notice)) {
    ScanRequest& r = notice_;
    std::memset(&r, 0, sizeof(r));
    r.size = kScanRequestSize;
    r.flags = 1;
    r.event_type = EventNotice;
    r.access_flags = notice.kind;
    r.process_id = notice.pid;
    size_t units = Utf8ToUtf16(notice.name, std::span<char16_t>(r.path, kMaxPathUnits));
    // The unit count from Utf8ToUtf16 may exceed the buffer. The path length is clamped to
    // kMaxPathUnits, so a long name is cut, unlike the program name below.
    r.path_length = static_cast<uint16_t>(units <= kMaxPathUnits ? units : kMaxPathUnits);
    constexpr size_t kDataUnits = sizeof(r.data) / sizeof(char16_t);
    char16_t program[kDataUnits];
    size_t program_units = Utf8ToUtf16(notice.program, program);
    // Example: a program needing more units than r.data holds gets data_length 0 rather than a
    // partial name.
    if (program_units > kDataUnits) program_units = 0;  // too long: left out, never cut
    std::memcpy(r.data, program, program_units * sizeof(char16_t));
    r.data_length = static_cast<uint32_t>(program_units * sizeof(char16_t));
    size_t len = EncodeNotice(r, tx_);
    for (auto& [id, c] : connections_) {
      if (!c.greeted || c.role != PortRole::kNotice) continue;
      // Never waits: a receiver that does not keep up loses notices, not the loop's time.
      // The first loss is logged at once, the rest of a flood counted into one line.
      if (platform::SendMessage(c.fd.Get(), tx_, len, 0) != 0) {
        // dropped_notices counts failed sends since the last success, and the post-increment makes
        // only the first failure log. Example: five failures then a success log one line at once,
        // then "4 more notices" when the success resets the count.
        if (c.dropped_notices++ == 0)
          log_.Postf("a notice to pid %d was dropped: %s", static_cast<int>(c.peer.pid),
                     strerror(errno));
      } else if (c.dropped_notices > 0) {
        if (c.dropped_notices > 1)
          log_.Postf("%llu more notices to pid %d were dropped",
                     static_cast<unsigned long long>(c.dropped_notices - 1),
                     static_cast<int>(c.peer.pid));
        c.dropped_notices = 0;
      }
    }
  }
}

// Accepts until AcceptSeqPacket returns a negative value. Only peers whose credentials read as uid
// 0 are kept, and only while fewer than kMaxConnections are open.
void FilterDaemon::Impl::OnListen() {
  for (;;) {
    int fd = platform::AcceptSeqPacket(listen_fd_.Get());
    if (fd < 0) return;
    Connection c;
    c.fd.Reset(fd);
    if (platform::GetPeerCredentials(fd, &c.peer) != 0 || c.peer.uid != 0) {
      log_.Postf("refused a port connection from uid %d (pid %d): only root may connect",
                 static_cast<int>(c.peer.uid), static_cast<int>(c.peer.pid));
      continue;
    }
    if (static_cast<int>(connections_.size()) >= kMaxConnections) {
      log_.Postf("refused a port connection from pid %d: too many connections",
                 static_cast<int>(c.peer.pid));
      continue;
    }
    // Room for kMaxCredits envelopes of the largest size, with 64 bytes of slack each, matching
    // the most requests the service can have posted reads for.
    platform::SetSendBufferSize(fd, static_cast<int>(kMaxCredits * (kMaxEnvelopeSize + 64)));
    // The epoll data carries the tag and this id, not the fd, so events are routed back through
    // connections_ by id.
    uint32_t id = next_connection_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = Data(kTagConnection, id);
    if (epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;
    connections_.emplace(id, std::move(c));
  }
}

// An unknown id returns at once, so closing twice (for example from nested handling) does nothing.
// For the service, service_connection_ is cleared before the engine settles its outstanding
// requests into done_, so no later Pump sends on it. Deliver then answers them.
void FilterDaemon::Impl::CloseConnection(uint32_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_DEL, it->second.fd.Get(), nullptr);
  if (id == service_connection_) {
    service_connection_ = 0;
    log_.Postf("the service (pid %d) disconnected", static_cast<int>(it->second.peer.pid));
    engine_.OnServiceDisconnected(&done_, MonotonicMs());
    if (engine_.core().awaiting_service())
      log_.Post("the service handed over: what waits for it waits for the next connection");
  }
  connections_.erase(it);
  Deliver();
}

// Each receive takes up to kReceiveBatch messages, message i in its own kReceiveSlot-sized slot of
// rx_ with its length in lengths[i].
void FilterDaemon::Impl::OnConnection(uint32_t id, uint32_t events) {
  // Everything waiting is taken in few system calls: a batch at a time, a bounded number of
  // batches per turn so that the other sources get theirs.
  for (int round = 0; round < 8; ++round) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    long lengths[kReceiveBatch];
    int n = platform::ReceiveWaitingMessages(it->second.fd.Get(), rx_, kReceiveSlot, lengths,
                                             kReceiveBatch);
    // Nothing waiting is normal. The connection is closed only if epoll also reported a hang-up or
    // error.
    if (n < 0 && errno == EAGAIN) {
      if (events & (EPOLLHUP | EPOLLERR)) CloseConnection(id);
      return;
    }
    if (n <= 0) {
      log_.Postf("port connection of pid %d: %s", static_cast<int>(it->second.peer.pid),
                 strerror(errno));
      CloseConnection(id);
      return;
    }
    for (int i = 0; i < n; ++i) {
      // Looked up again for each message because OnEnvelope may close and erase this connection,
      // which would leave it dangling.
      it = connections_.find(id);
      if (it == connections_.end()) return;  // closed by an earlier message of the batch
      // A zero-length message ends the connection, like end of file.
      if (lengths[i] == 0) {
        CloseConnection(id);
        return;
      }
      Envelope e;
      if (lengths[i] < 0 ||
          DecodeEnvelope(std::span<const uint8_t>(rx_ + static_cast<size_t>(i) * kReceiveSlot,
                                                  static_cast<size_t>(lengths[i])),
                         &e) != 0) {
        log_.Postf("malformed port message (%ld bytes) from pid %d: connection closed",
                   lengths[i], static_cast<int>(it->second.peer.pid));
        CloseConnection(id);
        return;
      }
      OnEnvelope(id, it->second, e);
    }
    // A batch shorter than kReceiveBatch means the socket is drained.
    if (n < kReceiveBatch) return;
  }
}

// A failed send is only logged; the connection stays open.
void FilterDaemon::Impl::SendValues(Connection& c, EnvelopeKind kind,
                                    std::initializer_list<uint32_t> values) {
  uint8_t out[32];
  size_t len = EncodeValues(kind, std::span<const uint32_t>(values.begin(), values.size()), out);
  if (platform::SendMessage(c.fd.Get(), out, len, 0) != 0)
    log_.Postf("cannot answer pid %d on the port: %s", static_cast<int>(c.peer.pid),
               strerror(errno));
}

// The first envelope must be a hello with kEnvelopeVersion and a role from kService to kNotice.
// Anything else gets kStatusInvalidParameter and the connection is closed.
void FilterDaemon::Impl::OnEnvelope(uint32_t id, Connection& c, const Envelope& e) {
  if (!c.greeted) {
    if (e.kind != EnvelopeKind::kHello || e.value2 != kEnvelopeVersion ||
        e.value < static_cast<uint32_t>(PortRole::kService) ||
        e.value > static_cast<uint32_t>(PortRole::kNotice)) {
      SendValues(c, EnvelopeKind::kHelloResult, {kStatusInvalidParameter});
      CloseConnection(id);
      return;
    }
    PortRole role = static_cast<PortRole>(e.value);
    // A zero-timeout poll: only if the old service connection already shows a hang-up is it
    // drained and closed here, which clears service_connection_.
    if (role == PortRole::kService && service_connection_ != 0 && service_connection_ != id) {
      // A service that reconnects may overtake the news of its old connection's end:
      // take what is left on the old one (replies) and close it first.
      auto old = connections_.find(service_connection_);
      pollfd p{old->second.fd.Get(), POLLIN | POLLRDHUP, 0};
      if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
        OnConnection(service_connection_, EPOLLIN | EPOLLHUP);
    }
    // The new connection must still be listed before c is used further.
    if (connections_.find(id) == connections_.end()) return;
    // If the old service connection had not hung up, it is still the service and this one is
    // refused.
    if (role == PortRole::kService && service_connection_ != 0) {
      // One client at a time, as the port allows one connection.
      log_.Postf("refused a second service connection from pid %d",
                 static_cast<int>(c.peer.pid));
      SendValues(c, EnvelopeKind::kHelloResult, {kStatusAccessDenied});
      CloseConnection(id);
      return;
    }
    c.greeted = true;
    c.role = role;
    if (role == PortRole::kService) {
      service_connection_ = id;
      // Read before OnServiceConnected, so the log reports the state the new service found.
      const bool successor = engine_.core().awaiting_service();
      engine_.OnServiceConnected(static_cast<uint32_t>(c.peer.pid), MonotonicMs());
      log_.Postf(successor                  ? "the service connected (pid %d) after a hand-over; "
                                                 "the table in force stays until its upload "
                                                 "replaces it"
                 : engine_.core().scanning() ? "the service connected (pid %d); the table in force "
                                                 "stays until its upload replaces it"
                                               : "the service connected (pid %d); scanning is off "
                                                 "until it enables it",
                 static_cast<int>(c.peer.pid));
    }
    SendValues(c, EnvelopeKind::kHelloResult, {kStatusSuccess});
    return;
  }
  switch (c.role) {
    case PortRole::kService:
      // kReplyAndRead both delivers a reply and posts a read, so it passes through both branches.
      if (e.kind == EnvelopeKind::kReply || e.kind == EnvelopeKind::kReplyAndRead) {
        engine_.OnReply(e.reply, e.reply_bytes, MonotonicMs(), &done_);
        Deliver();
      }
      if (e.kind == EnvelopeKind::kPostRead || e.kind == EnvelopeKind::kReplyAndRead) {
        // A posted read too small for a request message gives no credit. Credits are capped at
        // kMaxCredits, so extra posted reads beyond that are not counted.
        if (e.value < kScanRequestMessageSize) {
          log_.Postf("a posted read of %u bytes cannot hold a request: ignored", e.value);
        } else if (c.credits < kMaxCredits) {
          ++c.credits;
        }
      }
      // Every kind handled above returns here. Other kinds fall through to the unexpected-message
      // close.
      if (e.kind == EnvelopeKind::kReply || e.kind == EnvelopeKind::kPostRead ||
          e.kind == EnvelopeKind::kReplyAndRead) {
        Pump();
        return;
      }
      break;
    case PortRole::kControl:
      if (e.kind == EnvelopeKind::kCommand) {
        uint32_t result = kStatusAccessDenied;
        uint32_t code = 0;
        // The command code is taken from the second 32-bit word of the payload.
        std::memcpy(&code, e.payload.data() + 4, sizeof(code));
        // Commands come from the connected service's own process; anyone may ask the version.
        if (code == CmdGetVersion || (engine_.service_pid() != 0 &&
                                      engine_.service_pid() == static_cast<uint32_t>(c.peer.pid))) {
          result = core_->ExecuteCommand(e.payload);
          engine_.OnCommand(code, MonotonicMs());
        }
        // The result travels with its size only when the caller asked for exactly
        // kCommandResultSize. Otherwise both values are 0. Deliver then answers anything the
        // command settled.
        if (e.value == kCommandResultSize)
          SendValues(c, EnvelopeKind::kCommandResult, {kCommandResultSize, result});
        else
          SendValues(c, EnvelopeKind::kCommandResult, {0, 0});
        Deliver();
        return;
      }
      if (e.kind == EnvelopeKind::kUnload) {
        char who[64];
        std::snprintf(who, sizeof(who), "pid %d", static_cast<int>(c.peer.pid));
        RequestUnload((e.value & kUnloadForce) != 0, who, &c);
        return;
      }
      break;
    case PortRole::kRegistry:
      // The waiter is marked registry, so Answer sends a kVerdict envelope back on this connection
      // instead of answering a file event.
      if (e.kind == EnvelopeKind::kJudge) {
        ScanRequest& r = *engine_.NextRequest();
        Waiter w;
        w.registry = true;
        w.connection = id;
        // A request that fails to decode, or is not a registry event, is allowed rather than
        // judged.
        if (DecodeScanRequest(e.payload, r) != PortError::kOk || r.event_type != EventRegistry) {
          log_.Postf("a malformed registry request from pid %d was allowed",
                     static_cast<int>(c.peer.pid));
          Answer(w, false);
          return;
        }
        uint32_t pid = r.process_id;
        // Writes by this daemon or the service are allowed unexamined. A pid of 0 also matches a
        // service pid of 0.
        if (pid == own_pid_ || pid == engine_.service_pid()) {
          Answer(w, false);
          return;
        }
        r.access_flags = AccessWrite;
        // The writer joins the process table like an opener, so that the verdicts cached
        // for it leave the cache when it exits. A writer already gone is still judged: the
        // owner would write for it.
        ProcessFacts facts;
        uint64_t start_time = 0;
        // A writer whose lookup fails is judged with a start time of 0.
        if (LookUpProcess(pid, &facts) == 0) start_time = facts.identity.start_time;
        uint64_t ticket = next_ticket_++;
        bool block = false;
        if (engine_.Begin(ticket, start_time, MonotonicMs(), &block)) {
          Answer(w, block);
        } else {
          waiters_.emplace(ticket, w);
          Pump();
        }
        return;
      }
      break;
    case PortRole::kNotice:
      break;  // a notice connection only listens: anything it sends is unexpected
  }
  // Reached for any kind its role does not handle, including every message on a notice connection.
  log_.Postf("unexpected port message kind %u from pid %d: connection closed",
             static_cast<unsigned>(e.kind), static_cast<int>(c.peer.pid));
  CloseConnection(id);
}

}  // namespace tolvan
