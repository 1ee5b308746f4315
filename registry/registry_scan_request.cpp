/*
 * Turns a registry value write into the ScanRequest the filter judges. The root's kernel prefix,
 * key path and value name, joined by backslashes, become the UTF-16 path, and the type, data and
 * writer's pid are copied beside it.
 */
#include "registry/registry_scan_request.h"

#include <cstring>
#include <span>

#include "common/utf16.h"

namespace tolvan {

bool BuildRegistryScanRequest(platform::RegistryRoot root, std::string_view path,
                              std::string_view name, uint32_t type, std::string_view data,
                              uint32_t pid, ScanRequest* request) {
  if (data.size() > kMaxDataBytes) return false;
  std::span<char16_t> out(request->path, kMaxPathUnits);
  size_t units = 0;
  // Once units passes kMaxPathUnits no later piece is converted, so the total stays past the limit
  // for the check below; clamping the subspan start covers units equal to the limit.
  auto append = [&](std::string_view text) {
    if (units <= kMaxPathUnits)
      units += Utf8ToUtf16(text, out.subspan(std::min<size_t>(units, kMaxPathUnits)));
  };
  append(root == platform::RegistryRoot::kLocalMachine ? kRegistryMachinePrefix
                                                       : kRegistryUserPrefix);
  if (!path.empty()) {
    append("\\");
    append(path);
  }
  append("\\");
  append(name);
  if (units > kMaxPathUnits) return false;
  request->size = kScanRequestSize;
  request->flags = FlagRequest;
  request->id = 0;
  request->event_type = EventRegistry;
  request->group_id = 0;
  request->process_id = pid;
  request->thread_id = pid;  // the peer's credentials name its process only
  request->access_flags = AccessWrite;
  request->path_length = static_cast<uint16_t>(units);
  request->path[units] = 0;
  if (!data.empty()) std::memcpy(request->data, data.data(), data.size());
  request->data_length = static_cast<uint32_t>(data.size());
  request->data_type = type;
  return true;
}

}  // namespace tolvan
