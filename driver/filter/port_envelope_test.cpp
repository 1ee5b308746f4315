/*
 * Unit tests for the port envelope. One test encodes one envelope of each kind, decodes it with
 * DecodeEnvelope and checks the fields that kind fills. The other writes hand-made headers that
 * break a kind or length rule and expects -1 for each. Both work in one heap Buffer, which the
 * encoders fill and the decoder reads back with an explicit length.
 */
#include "driver/filter/port_envelope.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/port_codec.h"

namespace tolvan {
namespace {

// 8-byte aligned so the decoder gets aligned input, like the fuzzer's buffer. It has room for the
// largest envelope plus 16 bytes. Tests allocate it with make_unique because it is large.
struct Buffer {
  alignas(8) uint8_t bytes[kMaxEnvelopeSize + 16];
};

TEST(PortEnvelopeTest, RoundTripsEveryKind) {
  auto b = std::make_unique<Buffer>();
  Envelope e;
  // A hello carries two values, the port role and the envelope version; decoding gives them back
  // as value and value2, and value must be 2 for PortRole::kControl.
  uint32_t hello[] = {static_cast<uint32_t>(PortRole::kControl), kEnvelopeVersion};
  size_t n = EncodeValues(EnvelopeKind::kHello, hello, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.kind, EnvelopeKind::kHello);
  EXPECT_EQ(e.value, 2u);
  EXPECT_EQ(e.value2, kEnvelopeVersion);

  // Zeroed with memset so padding and unused path units hold known bytes, which lets the memcmp
  // below compare the whole payload.
  auto message = std::make_unique<ScanRequestMessage>();
  std::memset(message.get(), 0, sizeof(*message));
  message->header.message_id = 77;
  message->request.size = kScanRequestSize;
  // The path length is set to its maximum, the largest path a request may claim.
  message->request.path_length = kMaxPathUnits;
  n = EncodeMessage(*message, b->bytes);
  // A message envelope is exactly the header plus one whole ScanRequestMessage, with nothing after
  // it.
  EXPECT_EQ(n, kEnvelopeHeaderSize + kScanRequestMessageSize);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.kind, EnvelopeKind::kMessage);
  EXPECT_EQ(e.payload.size(), kScanRequestMessageSize);
  EXPECT_EQ(std::memcmp(e.payload.data(), message.get(), kScanRequestMessageSize), 0);

  ScanReplyMessage reply{};
  reply.header.message_id = 77;
  reply.reply = {kScanReplySize, VerdictBlock, ReplyCacheable, 0};
  // Sent at the full reply length, so reply_bytes must come back as kScanReplyMessageSize and the
  // verdict must arrive.
  n = EncodeReply(reply, kScanReplyMessageSize, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.reply.reply.verdict, VerdictBlock);
  EXPECT_EQ(e.reply_bytes, kScanReplyMessageSize);

  // A reply cut to the request's reply length, with the next read posted in the same message.
  n = EncodeReplyAndRead(reply, kPortReplyHeaderSize, kScanRequestMessageSize, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.kind, EnvelopeKind::kReplyAndRead);
  // value is the length of the read posted with the reply; reply_bytes is the shorter length the
  // reply was cut to.
  EXPECT_EQ(e.value, kScanRequestMessageSize);
  EXPECT_EQ(e.reply.header.message_id, 77u);
  EXPECT_EQ(e.reply.reply.verdict, 0u);  // not sent
  EXPECT_EQ(e.reply_bytes, kPortReplyHeaderSize);

  auto record = std::make_unique<DriverRuleRecord>();
  std::memset(record.get(), 0, sizeof(*record));
  record->size = kDriverRuleRecordSize;
  record->group_id = 1000;
  auto command = std::make_unique<DriverCommand>(MakeAddRuleCommand(*record));
  // A command envelope carries the expected result size as its value and the raw command bytes as
  // its payload.
  n = EncodeCommand(kCommandResultSize, CommandBytes(*command), b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.value, kCommandResultSize);
  ASSERT_EQ(e.payload.size(), kAddRuleCommandSize);
  auto decoded = std::make_unique<DriverCommand>();
  // The payload is decoded again with the core's DecodeDriverCommand, which shows the command
  // bytes come through the envelope unchanged.
  ASSERT_EQ(DecodeDriverCommand(e.payload, *decoded), PortError::kOk);
  EXPECT_EQ(decoded->record.group_id, 1000u);

  auto request = std::make_unique<ScanRequest>();
  std::memset(request.get(), 0, sizeof(*request));
  request->size = kScanRequestSize;
  request->event_type = EventRegistry;
  // Judge and notice envelopes carry a bare ScanRequest (kScanRequestSize), not the larger message
  // form.
  n = EncodeJudge(*request, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.kind, EnvelopeKind::kJudge);
  EXPECT_EQ(e.payload.size(), kScanRequestSize);

  request->event_type = EventNotice;
  n = EncodeNotice(*request, b->bytes);
  ASSERT_EQ(DecodeEnvelope({b->bytes, n}, &e), 0);
  EXPECT_EQ(e.kind, EnvelopeKind::kNotice);
  EXPECT_EQ(e.payload.size(), kScanRequestSize);
  // Dropping the last byte leaves fewer bytes than the header's length promises, so the decode
  // must fail.
  EXPECT_NE(DecodeEnvelope({b->bytes, n - 1}, &e), 0);
}

TEST(PortEnvelopeTest, RejectsMalformedMessages) {
  auto b = std::make_unique<Buffer>();
  // Writes only the two 32-bit header words, kind at offset 0 and length at offset 4; payload
  // bytes stay as the buffer holds them.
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
      {"reply shorter than its header", 5, 15, 15},
      {"reply long", 5, 33, 33},
      {"reply and read without a reply header", 12, 4 + 15, 4 + 15},
      {"reply and read long", 12, 4 + 33, 4 + 33},
      {"command without header", 6, 8, 8},
      {"command too long", 6, 4 + kAddRuleCommandSize + 1, 4 + kAddRuleCommandSize + 1},
      {"judge short", 10, 100, 100},
      {"command result odd size", 7, 8, 8},
  };
  // Zeroed once; every case reuses the same buffer, and only the header words and the kind-7 word
  // below change.
  std::memset(b->bytes, 0, sizeof(b->bytes));
  for (const Case& c : cases) {
    header(c.kind, c.length);
    // The command-result case puts 3 in the first payload word, the value its name calls odd.
    if (c.kind == 7) {
      uint32_t returned = 3;
      std::memcpy(b->bytes + 8, &returned, 4);
    }
    // "short header" passes 5 bytes, fewer than a whole header; every other case passes the header
    // plus the payload bytes really present.
    size_t total = std::string_view(c.what) == "short header" ? 5 : kEnvelopeHeaderSize + c.actual;
    Envelope e;
    // Every malformed case must give -1 exactly; the case name is printed on failure.
    EXPECT_EQ(DecodeEnvelope({b->bytes, total}, &e), -1) << c.what;
  }
}

}  // namespace
}  // namespace tolvan
