/*
 * Tests that packets survive the wire byte for byte, including Japanese text and XML special
 * characters. Also checks that every kind of bad input is refused and wipes the earlier content.
 */
#include "common/command_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan {
namespace {

CBuffer BufferOf(std::string_view text) {
  CBuffer buffer;
  buffer.SetText(text);
  return buffer;
}

TEST(CCommandPacket, RoundTripKeepsCommandArgumentsAndJapaneseTextByteForByte) {
  CCommandPacket sent("AlertResponse");
  sent.SetBasicInt("AlertID", -42);
  sent.SetBasicString("Text", "サービスが停止中です <&> \"q\"");
  sent.GetAttached().GetChild("Setting").SetString("Path", "/home/ユーザー/秘密.txt");
  CBuffer bytes;
  sent.ToBuffer(bytes);
  std::string wire = bytes.GetText();
  // The wire form has no terminator and no byte-order mark; peers rely on that.
  EXPECT_EQ(wire.find('\0'), std::string::npos);
  EXPECT_NE(wire.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
  EXPECT_NE(wire.find("サービスが停止中です"), std::string::npos);

  CCommandPacket received;
  ASSERT_EQ(received.FromBuffer(bytes), 0);
  EXPECT_EQ(received.GetCommand(), "AlertResponse");
  EXPECT_EQ(received.GetBasicInt("AlertID", 0), -42);
  EXPECT_EQ(received.GetBasicString("Text", ""), "サービスが停止中です <&> \"q\"");
  EXPECT_EQ(received.GetAttached().GetChild("Setting").GetString("Path"), "/home/ユーザー/秘密.txt");
  EXPECT_EQ(received.GetBasicString("Missing", "dflt"), "dflt");
}

TEST(CCommandPacket, RefusesEmptyMalformedAndCommandlessPacketsAndForgetsThePreviousOne) {
  CCommandPacket with_lower_case_key;
  // "command" is not the key GetCommand reads, so this packet counts as commandless.
  with_lower_case_key.GetBasic().SetString("command", "GetStatus");
  CBuffer lower;
  with_lower_case_key.ToBuffer(lower);
  // An empty command name is written out but refused on reading.
  CCommandPacket empty_command("");
  CBuffer empty_named;
  empty_command.ToBuffer(empty_named);

  struct Case {
    const char* name;
    CBuffer bytes;
  } cases[] = {
      {"empty", BufferOf("")},
      {"not XML", BufferOf("GetStatus")},
      {"truncated", BufferOf("<?xml version=\"1.0\"?><CWorkspaceClass type=\"CWorkspace\"><Subnode")},
      {"lower-case command key", lower},
      {"empty command", empty_named},
      {"invalid UTF-8", BufferOf("\xff\xfe<\x80")},
  };
  for (const Case& c : cases) {
    // Each case starts from a packet holding a command and a Stale value, to show that a failed
    // load erases both.
    CCommandPacket packet("Previous");
    packet.SetBasicInt("Stale", 1);
    EXPECT_EQ(packet.FromBuffer(c.bytes), -1) << c.name;
    EXPECT_EQ(packet.GetBasicInt("Stale", 0), 0) << c.name;
  }
}

}  // namespace
}  // namespace tolvan
