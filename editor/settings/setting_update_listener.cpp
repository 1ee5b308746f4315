/*
 * Hands on only the update-setting broadcast, and only when a posting callback was given.
 */
#include "editor/settings/setting_update_listener.h"

#include "common/command_packet.h"
#include "common/pipe_commands.h"

namespace tolvan {

void SettingUpdateListener::OnServiceMessage(const CCommandPacket& packet) {
  if (packet.GetCommand() == kBroadcastUpdateSetting && post_) post_();
}

}  // namespace tolvan
