// The request that a registry value write becomes before it takes effect: EventType 2, the
// key's kernel-style name ("\REGISTRY\MACHINE\...", "\REGISTRY\USER\<uid>\...") with a
// backslash and the value name, the data as stored (strings are UTF-16LE) and the type.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/core/port_messages.h"
#include "platform/registry.h"

namespace tolvan {

inline constexpr std::string_view kRegistryMachinePrefix = "\\REGISTRY\\MACHINE";
inline constexpr std::string_view kRegistryUserPrefix = "\\REGISTRY\\USER";

// Fills `request` for a write of value `name` in key `path` below `root` by process
// `pid`. Size, Flags, ID and GroupID are TolvanFilter's to fill. Returns false when the
// name or the data do not fit a request (over 1024 path units or 2048 data bytes): such
// writes go ahead unasked, as the filter passes them.
bool BuildRegistryScanRequest(platform::RegistryRoot root, std::string_view path,
                              std::string_view name, uint32_t type, std::string_view data,
                              uint32_t pid, ScanRequest* request);

}  // namespace tolvan
