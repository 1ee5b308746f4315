// CCommandPacket: every message on the service's command and broadcast channels apart from
// the handshake. A packet is a small workspace document with two sections: Basic (the
// command name in the key "Command" and small typed arguments and results) and Attached
// (bulk data such as a whole setting document or an alert). On the wire it is the
// document's UTF-8 XML text, no terminator, no length prefix, no byte-order mark.
#pragma once

#include <string>
#include <string_view>

#include "common/buffer.h"
#include "common/pipe_commands.h"
#include "common/workspace.h"
#include "common/workspace_access.h"

namespace tolvan {

class CCommandPacket {
 public:
  CCommandPacket();
  explicit CCommandPacket(std::string_view command);
  CCommandPacket(const CCommandPacket&) = delete;
  CCommandPacket& operator=(const CCommandPacket&) = delete;
  virtual ~CCommandPacket();

  void SetCommand(std::string_view name) { basic_.SetString(kKeyCommand, name); }
  std::string GetCommand() const { return basic_.GetString(kKeyCommand, ""); }

  void SetBasicString(std::string_view key, std::string_view value) { basic_.SetString(key, value); }
  void SetBasicInt(std::string_view key, int value) { basic_.SetInt(key, value); }
  std::string GetBasicString(std::string_view key, std::string_view default_value) const {
    return basic_.GetString(key, default_value);
  }
  int GetBasicInt(std::string_view key, int default_value) const {
    return basic_.GetInt(key, default_value);
  }

  CWorkspaceAccess& GetBasic() { return basic_; }
  CWorkspaceAccess& GetAttached() { return attached_; }
  const CWorkspaceAccess& GetBasic() const { return basic_; }
  const CWorkspaceAccess& GetAttached() const { return attached_; }

  // The packet's bytes: the buffer is cleared, then the document's UTF-8 text appended.
  void ToBuffer(CBuffer& buffer);
  // Replaces the packet by the one in `buffer`. -1 for an empty buffer, text that does not
  // load, or a packet without a command; 0 otherwise.
  int FromBuffer(const CBuffer& buffer);

 private:
  // The document is declared first: the accessors below point into it.
  CWorkspace document_;
  CWorkspaceAccess basic_;
  CWorkspaceAccess attached_;
  CWorkspaceAccess root_;
};

}  // namespace tolvan
