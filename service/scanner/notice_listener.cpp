#include "service/scanner/notice_listener.h"

#include <memory>
#include <span>

#include "driver/core/port_messages.h"
#include "platform/filter_port_client.h"
#include "service/scanner/notice_event.h"

namespace tolvan {

NoticeListener::NoticeListener(CLogWriter* log, NoticeListenerOptions options)
    : log_(log),
      options_(std::move(options)),
      limit_(options_.burst, options_.per_second) {}

NoticeListener::~NoticeListener() { Stop(); }

void NoticeListener::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void NoticeListener::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (uint64_t dropped = limit_.TakeAllDropped()) {
    WriteDroppedNoticesEvent(*log_, dropped);
  }
}

void NoticeListener::Run() {
  const std::string port = options_.runtime_dir + std::string(kPortName);
  auto buffer = std::make_unique<uint8_t[]>(platform::kFilterReceiveBufferSize);
  while (!stop_) {
    platform::FilterPortClient client;
    std::string error;
    // Bounded, so a stop is seen; a filter that is not there yet is simply asked again.
    if (client.Connect(port, PortRole::kNotice, options_.poll_ms, &error) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.poll_ms));
      continue;
    }
    connections_.fetch_add(1);
    while (!stop_) {
      std::span<const uint8_t> payload;
      const int got = client.WaitNotice(buffer.get(), &payload, options_.poll_ms);
      if (got < 0) break;  // the filter went away: connect again
      const auto now = NoticeRateLimit::Clock::now();
      if (uint64_t dropped = limit_.TakeDropped(now)) WriteDroppedNoticesEvent(*log_, dropped);
      if (got != 0) continue;
      FilterNotice notice;
      // A malformed notice cannot come from a sound filter; it is ignored, never logged
      // as a change.
      if (DecodeFilterNotice(payload, &notice) != 0) continue;
      if (limit_.Admit(now)) WriteNoticeEvent(*log_, notice);
    }
  }
}

}  // namespace tolvan
