/*
 * Builds the packet's document and its three accessors, converts the document to and from a
 * CBuffer, and validates incoming packets.
 */
#include "common/command_packet.h"

namespace tolvan {

CCommandPacket::CCommandPacket()
    : document_(""),
      basic_(&document_, "Basic"),
      attached_(&document_, "Attached"),
      root_(&document_, "::") {}

CCommandPacket::CCommandPacket(std::string_view command) : CCommandPacket() { SetCommand(command); }

CCommandPacket::~CCommandPacket() = default;

void CCommandPacket::ToBuffer(CBuffer& buffer) {
  buffer.Clear();
  buffer.AppendText(document_.SaveUtf8Text());
}

int CCommandPacket::FromBuffer(const CBuffer& buffer) {
  // Clearing comes first, so on every -1 the previous packet's values are gone, as the Stale test
  // confirms.
  root_.Clear();
  if (buffer.Size() == 0) return -1;
  if (document_.LoadUtf8Text(buffer.View()) != 0) {
    root_.Clear();
    return -1;
  }
  // Well-formed XML without a non-empty Command in Basic is still refused.
  if (GetCommand().empty()) return -1;
  return 0;
}

}  // namespace tolvan
