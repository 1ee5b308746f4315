/*
 * Encodes log events in the journal's native field format and sends each one as a datagram to the
 * journal socket; a decoder reads the same format back. JournalLog creates one datagram socket at
 * construction and uses a mutex so only one send runs at a time. Write wraps a plain line as an
 * event with no extra fields. Environment checks choose the socket path and tell whether stderr
 * feeds the journal.
 */
#include "platform/journal.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/local_socket.h"

namespace tolvan::platform {
namespace {

constexpr const char* kDefaultJournalSocket = "/run/systemd/journal/socket";

// Upper-case letters, digits and underscores, not starting with one: what the journal
// accepts from a client (names starting with "_" are the journal's own).
bool ValidFieldName(std::string_view name) {
  // A name is refused when it is empty, longer than 64, or starts with '_' or a digit; "bad name"
  // fails on the space.
  if (name.empty() || name.size() > 64 || name[0] == '_' || (name[0] >= '0' && name[0] <= '9'))
    return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void AppendField(std::string* out, std::string_view name, std::string_view value) {
  if (!ValidFieldName(name)) return;
  out->append(name);
  // Without a line break the text form is enough. With one, the binary form is used: "a\nb"
  // becomes the name, '\n', bytes 03 00 00 00 00 00 00 00, "a\nb", '\n'.
  if (value.find('\n') == std::string_view::npos) {
    out->push_back('=');
    out->append(value);
  } else {
    out->push_back('\n');
    uint64_t size = value.size();
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out->append(value);
  }
  out->push_back('\n');
}

class JournalLog final : public SystemLog {
 public:
  JournalLog(std::string_view identifier, std::string socket_path)
      : identifier_(identifier), socket_path_(std::move(socket_path)) {
    // If the socket cannot be created, fd_ stays invalid and every later write is dropped.
    fd_ = UniqueFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  }

  void Write(SystemLogSeverity severity, std::string_view line) override {
    SystemLogEvent event;
    event.severity = severity;
    event.message = std::string(line);
    WriteEvent(event);
  }

  void WriteEvent(const SystemLogEvent& event) override {
    std::string entry = EncodeJournalEntry(event, identifier_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An entry is dropped when the path does not fit sun_path with its terminator. The zeroed
    // address supplies that terminator.
    if (socket_path_.size() >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
    // The lock keeps sends on the one shared descriptor apart; encoding and the address are
    // prepared before it is taken.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fd_.Valid()) return;
    sendto(fd_.Get(), entry.data(), entry.size(), MSG_NOSIGNAL,
           reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }

 private:
  std::string identifier_;
  std::string socket_path_;
  std::mutex mutex_;
  UniqueFd fd_;
};

}  // namespace

std::string JournalSocketPath() {
  const char* path = std::getenv("TOLVAN_JOURNAL_SOCKET");
  // An empty variable counts as unset.
  return path != nullptr && path[0] != '\0' ? path : kDefaultJournalSocket;
}

bool RunningUnderJournal() {
  const char* invocation = std::getenv("INVOCATION_ID");
  if (invocation != nullptr && invocation[0] != '\0') return true;
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr || stream[0] == '\0') return false;
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) != 0) return false;
  unsigned long long device = 0, inode = 0;
  // JOURNAL_STREAM is read as "device:inode" and must match stderr's own device and inode.
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  return device == static_cast<unsigned long long>(st.st_dev) &&
         inode == static_cast<unsigned long long>(st.st_ino);
}

int JournalPriority(SystemLogSeverity severity) {
  switch (severity) {
    case SystemLogSeverity::kCritical: return LOG_CRIT;
    case SystemLogSeverity::kError: return LOG_ERR;
    case SystemLogSeverity::kWarning: return LOG_WARNING;
    // kInformation, and any severity not listed, maps to LOG_INFO (6).
    default: return LOG_INFO;
  }
}

std::string EncodeJournalEntry(const SystemLogEvent& event, std::string_view identifier) {
  std::string out;
  // Fields go in a fixed order: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER, MESSAGE_ID when set, then
  // the event's own fields. All pass the same name check.
  AppendField(&out, "MESSAGE", event.message);
  AppendField(&out, "PRIORITY", std::to_string(JournalPriority(event.severity)));
  AppendField(&out, "SYSLOG_IDENTIFIER", identifier);
  if (!event.message_id.empty()) AppendField(&out, "MESSAGE_ID", event.message_id);
  for (const auto& [name, value] : event.fields) AppendField(&out, name, value);
  return out;
}

std::vector<std::pair<std::string, std::string>> DecodeJournalEntry(std::string_view entry) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  while (at < entry.size()) {
    // Valid names hold neither '=' nor '\n', so whichever comes first ends the name and shows
    // which form follows.
    size_t end = entry.find_first_of("=\n", at);
    if (end == std::string_view::npos) break;
    std::string name(entry.substr(at, end - at));
    if (entry[end] == '=') {
      size_t line_end = entry.find('\n', end);
      if (line_end == std::string_view::npos) break;
      fields.emplace_back(name, std::string(entry.substr(end + 1, line_end - end - 1)));
      at = line_end + 1;
      continue;
    }
    // The binary form needs eight length bytes; "B\n\x05" has only one, so decoding stops there.
    if (entry.size() - end - 1 < 8) break;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
      size |= uint64_t(static_cast<unsigned char>(entry[end + 1 + i])) << (8 * i);
    size_t value = end + 9;
    // The value must fit and leave one more byte after it, the closing '\n', which is stepped
    // over.
    if (size > entry.size() - value || entry.size() - value - size < 1) break;
    fields.emplace_back(name, std::string(entry.substr(value, size)));
    at = value + size + 1;
  }
  return fields;
}

std::unique_ptr<SystemLog> OpenJournalLog(std::string_view identifier, std::string socket_path) {
  return std::make_unique<JournalLog>(identifier, std::move(socket_path));
}

}  // namespace tolvan::platform
