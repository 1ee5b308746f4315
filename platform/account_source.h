// AccountSource: the local accounts of a machine as the per-user search of the rule
// plug-ins needs them: name, uid, home and whether the account can log in. The real
// source reads the account database (getpwent) and the shadow file when it can; the
// file source reads an account list and a shadow file of its own (tests, fixture roots).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvan::platform {

struct LocalAccount {
  std::string name;
  uid_t uid = 0;
  std::string home;
  std::string shell;
  // Whether the shadow file's password field is locked ('!' or '*' first); nothing when
  // the shadow file could not be read or holds no line for the account. Only this fact is
  // kept: no password hash stays in memory.
  std::optional<bool> password_locked;
};

class AccountSource {
 public:
  virtual ~AccountSource() = default;
  // True when this process may read every account's home (root).
  virtual bool MaySearchAllAccounts() const = 0;
  // Every account in the database's order, at most `limit` of them.
  virtual std::vector<LocalAccount> Accounts(size_t limit) const = 0;
};

// Enabled: a login shell that is not nologin or false, and a password that is not locked
// when the shadow file told us.
bool IsEnabledAccount(const LocalAccount& account);

// The accounts of this machine: getpwent, and /etc/shadow when readable.
class SystemAccountSource : public AccountSource {
 public:
  bool MaySearchAllAccounts() const override;
  std::vector<LocalAccount> Accounts(size_t limit) const override;
};

// The accounts of a passwd-format file and a shadow-format file (which may be missing).
class FileAccountSource : public AccountSource {
 public:
  FileAccountSource(std::string passwd_file, std::string shadow_file, bool may_search_all)
      : passwd_file_(std::move(passwd_file)),
        shadow_file_(std::move(shadow_file)),
        may_search_all_(may_search_all) {}
  bool MaySearchAllAccounts() const override { return may_search_all_; }
  std::vector<LocalAccount> Accounts(size_t limit) const override;

 private:
  std::string passwd_file_;
  std::string shadow_file_;
  bool may_search_all_;
};

}  // namespace tolvan::platform
