#include "driver/filter/port_envelope.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tolvan {
namespace {

struct Buffer {
  alignas(8) uint8_t bytes[kMaxEnvelopeSize + 16];
};

TEST(PortEnvelopeTest, RoundTripsEveryKind) {
  auto b = std::make_unique<Buffer>();
  Envelope e;
  uint32_t hello[] = {static_cast<uint32_t>(PortRole::kControl), kEnvelopeVersion};
  size_t n = EncodeValues(EnvelopeKind::kHello, hello, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.kind, EnvelopeKind::kHello);
  EXPECT_EQ(e.value, 2u);
  EXPECT_EQ(e.value2, kEnvelopeVersion);

  auto message = std::make_unique<ScanRequestMessage>();
  std::memset(message.get(), 0, sizeof(*message));
  message->header.message_id = 77;
  message->request.size = kScanRequestSize;
  message->request.path_length = kMaxPathUnits;
  n = EncodeMessage(*message, b->bytes);
  EXPECT_EQ(n, kEnvelopeHeaderSize + kScanRequestMessageSize);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.message->header.message_id, 77u);

  ScanReplyMessage reply{};
  reply.header.message_id = 77;
  reply.reply = {kScanReplySize, VerdictBlock, ReplyCacheable, 0};
  n = EncodeReply(reply, kScanReplyMessageSize, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.reply.reply.verdict, VerdictBlock);
  EXPECT_EQ(e.reply_bytes, kScanReplyMessageSize);

  auto command = std::make_unique<DriverCommand>();
  std::memset(command.get(), 0, sizeof(*command));
  command->size = kAddRuleCommandSize;
  command->code = CmdAddRule;
  command->record.group_id = 1000;
  n = EncodeCommand(kCommandResultSize, *command, kAddRuleCommandSize, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.value, kCommandResultSize);
  EXPECT_EQ(e.command_bytes, kAddRuleCommandSize);
  EXPECT_EQ(e.command->record.group_id, 1000u);

  auto request = std::make_unique<ScanRequest>();
  std::memset(request.get(), 0, sizeof(*request));
  request->size = kScanRequestSize;
  request->event_type = EventRegistry;
  n = EncodeJudge(*request, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.request->event_type, EventRegistry);
}

TEST(PortEnvelopeTest, RejectsMalformedMessages) {
  auto b = std::make_unique<Buffer>();
  auto header = [&](uint32_t kind, uint32_t length) {
    std::memcpy(b->bytes, &kind, 4);
    std::memcpy(b->bytes + 4, &length, 4);
  };
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t length;
    size_t actual;  // payload bytes really present
  } cases[] = {
      {"short header", 1, 0, 0},
      {"length disagrees", 1, 8, 4},
      {"hello too long", 1, 12, 12},
      {"unknown kind", 99, 4, 4},
      {"kind zero", 0, 0, 0},
      {"message short", 4, kScanRequestMessageSize - 1, kScanRequestMessageSize - 1},
      {"reply short", 5, 16, 16},
      {"reply long", 5, 33, 33},
      {"command without header", 6, 8, 8},
      {"command too long", 6, 4 + kAddRuleCommandSize + 1, 4 + kAddRuleCommandSize + 1},
      {"judge short", 10, 100, 100},
      {"command result odd size", 7, 8, 8},
  };
  std::memset(b->bytes, 0, sizeof(b->bytes));
  for (const Case& c : cases) {
    header(c.kind, c.length);
    if (c.kind == 7) {
      uint32_t returned = 3;
      std::memcpy(b->bytes + 8, &returned, 4);
    }
    size_t total = std::string_view(c.what) == "short header" ? 5 : kEnvelopeHeaderSize + c.actual;
    Envelope e;
    EXPECT_EQ(DecodeEnvelope({b->bytes, total}, &e), -1) << c.what;
  }
  // A request whose inner sizes lie is refused even with the right length.
  auto message = std::make_unique<ScanRequestMessage>();
  std::memset(message.get(), 0, sizeof(*message));
  message->request.size = kScanRequestSize;
  message->request.path_length = kMaxPathUnits + 1;
  size_t n = EncodeMessage(*message, b->bytes);
  Envelope e;
  EXPECT_EQ(DecodeEnvelope({b->bytes, n}, &e), -1);
  auto request = std::make_unique<ScanRequest>();
  std::memset(request.get(), 0, sizeof(*request));
  request->size = kScanRequestSize;
  request->event_type = EventFile;  // the registry role judges registry writes only
  n = EncodeJudge(*request, b->bytes);
  EXPECT_EQ(DecodeEnvelope({b->bytes, n}, &e), -1);
  request->event_type = EventRegistry;
  request->data_length = kMaxDataBytes + 1;
  n = EncodeJudge(*request, b->bytes);
  EXPECT_EQ(DecodeEnvelope({b->bytes, n}, &e), -1);
}

}  // namespace
}  // namespace tolvan
