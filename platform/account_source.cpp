/*
 * Reads local accounts either from the system database through getpwent or from a passwd-format
 * file, then marks each account's password as locked or not from a shadow-format file, matched by
 * name. Both readers stop at the limit and skip lines longer than kMaxLineBytes.
 */
#include "platform/account_source.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace tolvan::platform {
namespace {

// Account databases are small; a line longer than this is not an account line.
constexpr size_t kMaxLineBytes = 64 * 1024;

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ':')) fields.push_back(field);
  // getline drops an empty last field, so a trailing ':' adds it back: "a:b:" gives three fields,
  // as a passwd line with an empty shell needs seven.
  if (!line.empty() && line.back() == ':') fields.emplace_back();
  return fields;
}

// name -> whether the password is locked, from a shadow-format file; empty when it cannot
// be read.
std::map<std::string, bool> ReadShadow(const std::string& path) {
  std::map<std::string, bool> passwords;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLineBytes) continue;
    std::vector<std::string> fields = SplitFields(line);
    // An empty hash field counts as not locked, and emplace keeps the first line of a name that
    // appears twice.
    if (fields.size() >= 2 && !fields[0].empty())
      passwords.emplace(fields[0],
                        !fields[1].empty() && (fields[1][0] == '!' || fields[1][0] == '*'));
  }
  return passwords;
}

void AttachPasswords(const std::string& shadow_file, std::vector<LocalAccount>* accounts) {
  std::map<std::string, bool> locked = ReadShadow(shadow_file);
  for (LocalAccount& account : *accounts) {
    auto it = locked.find(account.name);
    if (it != locked.end()) account.password_locked = it->second;
  }
}

}  // namespace

bool IsEnabledAccount(const LocalAccount& account) {
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole shell is compared; an
  // empty shell stays empty and counts as enabled.
  std::string shell = account.shell.substr(account.shell.rfind('/') + 1);
  if (shell == "nologin" || shell == "false") return false;
  return !account.password_locked.value_or(false);
}

bool SystemAccountSource::MaySearchAllAccounts() const { return geteuid() == 0; }

std::vector<LocalAccount> SystemAccountSource::Accounts(size_t limit) const {
  // getpwent keeps one cursor per process.
  static std::mutex cursor;
  std::vector<LocalAccount> accounts;
  {
    // The mutex serializes use of the process-wide getpwent cursor, and setpwent rewinds it so
    // each call starts at the first account.
    std::lock_guard<std::mutex> hold(cursor);
    setpwent();
    while (accounts.size() < limit) {
      passwd* entry = getpwent();
      if (entry == nullptr) break;
      accounts.push_back({entry->pw_name ? entry->pw_name : "", entry->pw_uid,
                          entry->pw_dir ? entry->pw_dir : "",
                          entry->pw_shell ? entry->pw_shell : "", std::nullopt});
    }
    endpwent();
  }
  AttachPasswords("/etc/shadow", &accounts);
  return accounts;
}

std::vector<LocalAccount> FileAccountSource::Accounts(size_t limit) const {
  std::vector<LocalAccount> accounts;
  std::ifstream in(passwd_file_);
  std::string line;
  while (accounts.size() < limit && std::getline(in, line)) {
    if (line.size() > kMaxLineBytes) continue;
    std::vector<std::string> fields = SplitFields(line);
    if (fields.size() < 7 || fields[0].empty()) continue;
    char* end = nullptr;
    unsigned long uid = std::strtoul(fields[2].c_str(), &end, 10);
    // strtoul leaves end after the last digit, so an empty uid or trailing characters such as
    // "12ab" skip the line.
    if (fields[2].empty() || *end != '\0') continue;
    accounts.push_back({fields[0], static_cast<uid_t>(uid), fields[5], fields[6], std::nullopt});
  }
  AttachPasswords(shadow_file_, &accounts);
  return accounts;
}

}  // namespace tolvan::platform
