/*
 * Translates kernel device paths to drive paths and back through a platform DeviceMap, and swaps
 * registry root prefixes between the kernel form and the HKLM/HKU form. The drive map is cached in
 * map_, read on first need, and read again once when a lookup misses. FindDevice picks the longest
 * device name that ends at a separator. Paths starting with '/' bypass every file conversion, and
 * the registry swaps are static, exact-case prefix matches.
 */
#include "service/scanner/nt_path_converter.h"

#include "service/scanner/path_text.h"

namespace tolvan {
namespace {

constexpr std::string_view kMachinePrefix = "\\REGISTRY\\MACHINE\\";
constexpr std::string_view kUserPrefix = "\\REGISTRY\\USER\\";
constexpr std::string_view kMachineHkey = "HKLM\\";
constexpr std::string_view kUserHkey = "HKU\\";

bool IsPosixPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

// Replaces the prefix `from` of `text` by `to` into `out`; false when `from` does not fit.
bool SwapPrefix(std::string_view text, std::string_view from, std::string_view to,
                std::string* out) {
  // substr clamps to the text's length, so a text shorter than `from` simply compares unequal.
  if (text.substr(0, from.size()) != from) return false;
  out->assign(to);
  out->append(text.substr(from.size()));
  return true;
}

}  // namespace

CNtPathConverter::CNtPathConverter(platform::DeviceMap& devices) : devices_(devices) {}

void CNtPathConverter::RefreshDriveMap() {
  map_.clear();
  for (platform::DeviceMapping& entry : devices_.ListDrives()) {
    bool replaced = false;
    for (platform::DeviceMapping& known : map_) {
      // A device listed twice keeps a single entry, holding the drive of the later listing.
      if (EqualNoCase(known.device, entry.device)) {
        known.drive = entry.drive;
        replaced = true;
        break;
      }
    }
    if (!replaced) map_.push_back(std::move(entry));
  }
  loaded_ = true;
}

int CNtPathConverter::FindDevice(std::string_view path) const {
  int best = -1;
  size_t best_length = 0;
  for (size_t i = 0; i < map_.size(); ++i) {
    const std::string& device = map_[i].device;
    if (device.empty() || !StartsWithNoCase(path, device)) continue;
    // "\Device\HarddiskVolume1" must not claim "\Device\HarddiskVolume10\x".
    if (path.size() > device.size() && !IsPathSeparator(path[device.size()]) &&
        !IsPathSeparator(device.back()))
      continue;
    // Longest wins: for "\Device\HarddiskVolume1\Mounted\y", both the 23-character Volume1 name
    // and the 31-character Mounted name match, and the Mounted entry is taken.
    if (best < 0 || device.size() > best_length) {
      best = static_cast<int>(i);
      best_length = device.size();
    }
  }
  return best;
}

bool CNtPathConverter::DriverPathToAPIPath(std::string_view path, std::string* out) {
  out->clear();
  if (IsPosixPath(path)) {
    out->assign(path);
    return true;
  }
  if (!loaded_) RefreshDriveMap();
  int found = FindDevice(path);
  // A miss re-reads the map once, so a drive added since the last read is still found. A second
  // miss returns false with `out` empty.
  if (found < 0) {
    RefreshDriveMap();
    found = FindDevice(path);
    if (found < 0) return false;
  }
  const platform::DeviceMapping& entry = map_[static_cast<size_t>(found)];
  std::string_view rest = path.substr(entry.device.size());
  out->assign(entry.drive);
  // Puts back the separator after the drive: a bare device name gives C: plus a backslash, while
  // "\Dir" keeps its own backslash.
  if (rest.empty() || !IsPathSeparator(rest[0])) out->push_back('\\');
  out->append(rest);
  return true;
}

std::string CNtPathConverter::DriverPathToAPIPath(std::string_view path) {
  std::string out;
  DriverPathToAPIPath(path, &out);
  return out;
}

std::string CNtPathConverter::Win32PathToNtPath(std::string_view path) {
  if (IsPosixPath(path)) return std::string(path);
  std::string drive = DriveOf(path);
  if (drive.empty()) return {};
  std::string device = devices_.QueryDevice(drive);
  if (device.empty()) device = drive;
  // Drops the two drive characters and one leading separator; AppendSeparator then adds exactly
  // one, so "C:" gives the device name plus a backslash.
  std::string_view rest = path.substr(2);
  if (!rest.empty() && IsPathSeparator(rest[0])) rest.remove_prefix(1);
  AppendSeparator(&device);
  device.append(rest);
  return device;
}

std::string CNtPathConverter::HkeyToRegistryPath(std::string_view text) {
  std::string out;
  if (!SwapPrefix(text, kMachineHkey, kMachinePrefix, &out) &&
      !SwapPrefix(text, kUserHkey, kUserPrefix, &out))
    out.clear();
  return out;
}

bool CNtPathConverter::RegistryPathToHkey(std::string_view text, std::string* out) {
  if (SwapPrefix(text, kMachinePrefix, kMachineHkey, out) ||
      SwapPrefix(text, kUserPrefix, kUserHkey, out))
    return true;
  out->clear();
  return false;
}

std::string CNtPathConverter::RegistryPathToHkey(std::string_view text) {
  std::string out;
  RegistryPathToHkey(text, &out);
  return out;
}

}  // namespace tolvan
