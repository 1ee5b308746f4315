/*
 * Keeps the registry hives in one SQLite file and serves both reads (OpenKey, with StoreKey for
 * listing and querying) and writes (CreateKey, SetValue, DeleteValue, DeleteKey). Keys form a tree
 * in table keys, each row pointing at its parent, with the two hive roots as fixed rows; values
 * sit in table vals under their key's id. A path is resolved one part at a time from the root id,
 * through cached prepared statements owned by Impl. Every statement use happens under Impl's
 * mutex, and every write runs inside one IMMEDIATE transaction that is rolled back when any step
 * fails. Open must succeed first; open keys share Impl, so it lives until the last key is gone.
 */
#include "platform/registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/folders.h"

namespace tolvan::platform {

namespace {

// Marks the file as ours ("TolR"), so a foreign SQLite file is never taken for a store.
constexpr int kApplicationId = 0x546F6C52;
constexpr int kSchemaVersion = 1;
// Row ids of the two hive roots; they must match the ids inserted by kSchema.
constexpr int64_t kMachineRootId = 1;
constexpr int64_t kUsersRootId = 2;

// COLLATE NOCASE makes both the UNIQUE constraints and the name lookups ignore ASCII case while
// the stored name keeps its case. Roots have parent 0, which no key has as id.
constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
    "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "INSERT INTO keys(id, parent, name) VALUES(1, 0, 'HKLM'), (2, 0, 'HKU');";

// Any root other than kLocalMachine maps to the users hive; CheckKeyPath rejects unknown roots
// before this is reached.
int64_t RootId(RegistryRoot root) {
  return root == RegistryRoot::kLocalMachine ? kMachineRootId : kUsersRootId;
}

// UTF-16 code units a UTF-8 text takes: one per character, two above the BMP.
size_t Utf16Units(std::string_view text) {
  // Counts every byte that is not a continuation byte (10xxxxxx), and once more for a lead byte of
  // 0xF0 or above, which starts a four-byte sequence: "ab" gives 2, a two-byte character gives 1,
  // a four-byte one gives 2.
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

// Stores `text` only when the caller asked for an error message, and hands back `status` so
// callers can return in one expression.
RegistryStatus Fail(RegistryStatus status, std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return status;
}

// An empty name is the key's default value: ("", HKLM, "A") gives "default value of HKLM\A".
std::string ValueName(RegistryRoot root, std::string_view path, std::string_view name) {
  std::string text = "value \"" + std::string(name) + "\" of " + RegistryKeyName(root, path);
  if (name.empty()) text = "default value of " + RegistryKeyName(root, path);
  return text;
}

// Splits a checked key path into its parts.
std::vector<std::string_view> Parts(std::string_view path) {
  // "A\B" gives {"A", "B"}; a trailing separator adds nothing, so CheckKeyPath adds the empty part
  // itself to reject it.
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// One prepared statement, reset after each use.
class Statement {
 public:
  // A failed prepare leaves stmt_ null; callers that prepare ad hoc test ok().
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() { return stmt_; }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void Bind(int index, std::string_view text) {
    // An empty view may have a null data pointer, and SQLite binds a null pointer as SQL NULL,
    // which the NOT NULL columns refuse; pointing at a static byte binds a zero-length text
    // instead. SQLITE_STATIC means the bytes must outlive Step, which holds because Reset clears
    // the bindings before the caller's view goes away.
    static const char kEmpty = 0;
    sqlite3_bind_text(stmt_, index, text.empty() ? &kEmpty : text.data(),
                      static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void BindBlob(int index, std::string_view bytes) {
    static const char kEmpty = 0;
    sqlite3_bind_blob(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_STATIC);
  }
  int Step() { return sqlite3_step(stmt_); }
  // Clearing the bindings as well keeps a later use from seeing stale parameters or pointers into
  // freed text.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The mask keeps the primary result code, so an extended code maps like its base code.
RegistryStatus StatusOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return RegistryStatus::kOk;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return RegistryStatus::kDamaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return RegistryStatus::kAccessDenied;
    case SQLITE_TOOBIG:
      return RegistryStatus::kTooLarge;
    default:
      return RegistryStatus::kFailed;
  }
}

}  // namespace

// The return after the switch covers a status value outside the enumeration.
const char* RegistryStatusText(RegistryStatus status) {
  switch (status) {
    case RegistryStatus::kOk: return "success";
    case RegistryStatus::kNotFound: return "not found";
    case RegistryStatus::kAccessDenied: return "access denied";
    case RegistryStatus::kInvalidName: return "invalid name";
    case RegistryStatus::kTooLarge: return "too large";
    case RegistryStatus::kBadType: return "unknown value type";
    case RegistryStatus::kBadData: return "data does not fit the value type";
    case RegistryStatus::kDamaged: return "registry store damaged";
    case RegistryStatus::kFailed: return "failed";
  }
  return "failed";
}

std::string RegistryKeyName(RegistryRoot root, std::string_view path) {
  // (kUsers, "1000\Software") gives "HKU\1000\Software"; an empty path gives just the root name.
  std::string name = root == RegistryRoot::kLocalMachine ? "HKLM" : "HKU";
  if (!path.empty()) name += '\\';
  name += path;
  return name;
}

bool MayWriteRegistry(uint32_t uid, RegistryRoot root, std::string_view path) {
  // Root may write anywhere; any other uid only its own HKU\<uid> subtree. For uid 1000: "1000"
  // and "1000\X" pass, while "10000" fails because its first five bytes are not "1000\".
  if (uid == 0) return true;
  if (root != RegistryRoot::kUsers) return false;
  std::string own = std::to_string(uid);
  return path.size() > own.size() ? path.substr(0, own.size() + 1) == own + "\\"
                                  : path == own;
}

// The connection and its statements. Every use holds `mutex`: a statement serves one
// caller at a time.
class RegistryStore::Impl {
 public:
  ~Impl() {
    // The cached statements are finalized before the connection they belong to is closed.
    statements_.clear();
    sqlite3_close_v2(db);
  }

  sqlite3* db = nullptr;
  std::string path;
  bool read_only = true;
  std::mutex mutex;

  // Prepares the statement for slot `index` on first use and reuses it afterwards; each slot
  // number is tied to one SQL text.
  Statement& Get(int index, const char* sql) {
    if (statements_.size() <= static_cast<size_t>(index)) statements_.resize(index + 1);
    if (!statements_[index]) statements_[index] = std::make_unique<Statement>(db, sql);
    return *statements_[index];
  }
  Statement& FindChild() {
    return Get(0, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
  }
  Statement& AddChild() { return Get(1, "INSERT INTO keys(parent, name) VALUES(?1, ?2)"); }
  Statement& ListChildren() {
    return Get(2, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
  }
  Statement& ListValues() {
    return Get(3, "SELECT name FROM vals WHERE key = ?1 ORDER BY name");
  }
  Statement& ReadValue() {
    return Get(4, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
  }
  Statement& WriteValue() {
    return Get(5,
               "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
               " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type,"
               " data = excluded.data");
  }
  Statement& RemoveValue() { return Get(6, "DELETE FROM vals WHERE key = ?1 AND name = ?2"); }
  Statement& KeyExists() { return Get(7, "SELECT 1 FROM keys WHERE id = ?1"); }

  // The id of the child `part` of key `parent`: >0, 0 when it does not exist, -1 on an
  // error (`code`).
  int64_t FindChildOf(int64_t parent, std::string_view part, int* code) {
    // The statement is reset before the result is examined, so it is free for the next caller even
    // on an error.
    Statement& s = FindChild();
    s.Bind(1, parent);
    s.Bind(2, part);
    int rc = s.Step();
    int64_t child = rc == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
    s.Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      *code = rc;
      return -1;
    }
    return child;
  }

  // The id of the key at `path`: >0, 0 when it does not exist, -1 on an error (`code`).
  int64_t Find(RegistryRoot root, std::string_view path, int* code) {
    // The empty path yields the root id itself, which always exists.
    int64_t id = RootId(root);
    for (std::string_view part : Parts(path)) {
      id = FindChildOf(id, part, code);
      if (id <= 0) return id;
    }
    return id;
  }

  // Like Find, creating missing keys. REQUIRES: a write transaction is open.
  int64_t Ensure(RegistryRoot root, std::string_view path, int* code) {
    // Walks the path like Find, inserting each missing part under its parent; the transaction
    // ensures a failure midway leaves no half-created chain.
    int64_t id = RootId(root);
    for (std::string_view part : Parts(path)) {
      int64_t child = FindChildOf(id, part, code);
      if (child < 0) return -1;
      if (child == 0) {
        Statement& add = AddChild();
        add.Bind(1, id);
        add.Bind(2, part);
        int rc = add.Step();
        add.Reset();
        if (rc != SQLITE_DONE) {
          *code = rc;
          return -1;
        }
        // keys.id is an INTEGER PRIMARY KEY, so the new row id is the new key's id.
        child = sqlite3_last_insert_rowid(db);
      }
      id = child;
    }
    return id;
  }

  int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  // Error is reached only on a failure, so a code that maps to kOk is reported as kFailed.
  RegistryStatus Error(int code, const std::string& what, std::string* error) {
    RegistryStatus status = StatusOf(code);
    if (status == RegistryStatus::kOk) status = RegistryStatus::kFailed;
    return Fail(status, error,
                what + ": " + sqlite3_errstr(code) + " (registry store " + path + ")");
  }

  // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it fails.
  template <typename Body>
  RegistryStatus Write(const std::string& what, std::string* error, Body body) {
    // Refused before the mutex is taken and before any transaction starts.
    if (read_only)
      return Fail(RegistryStatus::kAccessDenied, error,
                  what + ": the registry store is open for reading only");
    std::lock_guard lock(mutex);
    // IMMEDIATE takes the write lock at the start, so a competing writer waits through the busy
    // time-out here rather than failing partway through the body.
    int rc = Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return Error(rc, what, error);
    int code = SQLITE_OK;
    // The body sets `code` only for SQLite errors; a plain status such as kNotFound leaves it
    // SQLITE_OK.
    RegistryStatus status = body(&code);
    if (status == RegistryStatus::kOk) {
      rc = Exec("COMMIT");
      if (rc == SQLITE_OK) return status;
      code = rc;
    }
    Exec("ROLLBACK");
    if (code != SQLITE_OK) return Error(code, what, error);
    // A body that failed without a SQLite error, e.g. deleting a missing value, gives "cannot
    // delete the value ...: not found".
    return Fail(status, error, what + ": " + RegistryStatusText(status));
  }

 private:
  std::vector<std::unique_ptr<Statement>> statements_;
};

namespace {

// One open key: its id and the store it lives in. Listings are taken when first asked
// for, so indexes stay stable while the caller walks them.
class StoreKey final : public RegistryKey {
 public:
  // Holding a share of Impl keeps the connection open while this key lives, even after its
  // RegistryStore is destroyed.
  StoreKey(std::shared_ptr<RegistryStore::Impl> impl, int64_t id) : impl_(std::move(impl)), id_(id) {}

  int EnumerateSubkey(size_t index, std::string* name) override {
    // The listing is read once, in the collation's case-insensitive order, and served from memory
    // afterwards, so writes made while the caller walks do not shift its indexes.
    if (!subkeys_loaded_) subkeys_loaded_ = List(true, &subkeys_);
    if (index >= subkeys_.size()) return -1;
    *name = subkeys_[index];
    return 0;
  }

  int EnumerateValue(size_t index, std::string* name) override {
    if (!values_loaded_) values_loaded_ = List(false, &values_);
    if (index >= values_.size()) return -1;
    *name = values_[index];
    return 0;
  }

  int QueryValue(std::string_view name, uint32_t* type, void* buffer, size_t capacity,
                 size_t* stored_size) override {
    if (!IsValidValueName(name)) return -1;
    // The key's id is looked up directly; a key deleted after it was opened simply has no values.
    std::lock_guard lock(impl_->mutex);
    Statement& s = impl_->ReadValue();
    s.Bind(1, id_);
    s.Bind(2, name);
    int result = -1;
    if (s.Step() == SQLITE_ROW) {
      *type = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0));
      // The blob pointer is valid only until Reset, so the bytes are copied first; a zero-length
      // blob may come back as null, hence the size test.
      const void* bytes = sqlite3_column_blob(s.get(), 1);
      size_t size = static_cast<size_t>(sqlite3_column_bytes(s.get(), 1));
      *stored_size = size;
      if (capacity > 0 && size > 0) std::memcpy(buffer, bytes, std::min(capacity, size));
      result = 0;
    }
    s.Reset();
    return result;
  }

 private:
  // Returns true only when the walk reached SQLITE_DONE.
  bool List(bool keys, std::vector<std::string>* out) {
    std::lock_guard lock(impl_->mutex);
    Statement& s = keys ? impl_->ListChildren() : impl_->ListValues();
    s.Bind(1, id_);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(s.get(), 0);
      // The byte count is taken from SQLite rather than stopping at a NUL.
      out->emplace_back(reinterpret_cast<const char*>(text),
                        static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
    }
    s.Reset();
    return rc == SQLITE_DONE;
  }

  std::shared_ptr<RegistryStore::Impl> impl_;
  int64_t id_;
  bool subkeys_loaded_ = false, values_loaded_ = false;
  std::vector<std::string> subkeys_, values_;
};

}  // namespace

RegistryStore::RegistryStore(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryStore::~RegistryStore() = default;

std::string RegistryStore::DefaultPath() {
  return SettingFolder() + kRegistryStoreFileName;
}

std::unique_ptr<RegistryStore> RegistryStore::Open(const std::string& path, Mode mode,
                                                   std::string* error,
                                                   RegistryStatus* status) {
  // Lets the rest of Open write `*status` unconditionally.
  RegistryStatus dummy;
  if (!status) status = &dummy;
  const bool read_only = mode == Mode::kReadOnly;
  struct stat st{};
  // A missing file is tolerated only for kReadWrite, which then creates it; read-only gives
  // kNotFound, and any other stat error gives kFailed.
  bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && (errno != ENOENT || read_only)) {
    *status = errno == ENOENT ? RegistryStatus::kNotFound : RegistryStatus::kFailed;
    if (error) *error = "cannot open the registry store " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto impl = std::make_shared<Impl>();
  impl->path = path;
  impl->read_only = read_only;
  // FULLMUTEX lets SQLite serialise the connection across threads.
  int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
  if (!exists) flags |= SQLITE_OPEN_CREATE;
  // Prefers the connection's own message when a connection exists; a failed sqlite3_open_v2 may
  // still return a handle, which the Impl destructor closes.
  auto fail = [&](int code, const std::string& what) -> std::unique_ptr<RegistryStore> {
    *status = StatusOf(code);
    if (*status == RegistryStatus::kOk) *status = RegistryStatus::kFailed;
    const char* reason = impl->db && code != SQLITE_OK ? sqlite3_errmsg(impl->db) : sqlite3_errstr(code);
    if (error) *error = "registry store " + path + ": " + what + ": " + reason;
    return nullptr;
  };
  int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "cannot open");
  // Primary codes only, as StatusOf expects.
  sqlite3_extended_result_codes(impl->db, 0);
  sqlite3_busy_timeout(impl->db, kRegistryBusyTimeoutMs);

  // Is it ours? Reading the header also tells a damaged or foreign file.
  int app_id = 0, tables = 0;
  {
    Statement s(impl->db, "PRAGMA application_id");
    rc = s.ok() ? s.Step() : sqlite3_errcode(impl->db);
    if (rc != SQLITE_ROW) return fail(rc, "cannot read");
    app_id = sqlite3_column_int(s.get(), 0);
  }
  {
    Statement s(impl->db, "SELECT count(*) FROM sqlite_master");
    rc = s.ok() ? s.Step() : sqlite3_errcode(impl->db);
    if (rc != SQLITE_ROW) return fail(rc, "cannot read");
    tables = sqlite3_column_int(s.get(), 0);
  }
  // A foreign id is accepted only as a new file: read-write and no tables at all. A read-only open
  // of such a file, or any file with tables, is reported damaged and left untouched.
  if (app_id != kApplicationId) {
    if (read_only || tables != 0) {
      *status = RegistryStatus::kDamaged;
      if (error) *error = "registry store " + path + " is not a registry store (left as it is)";
      return nullptr;
    }
    // A new (or empty) file: lay out the hives.
    rc = impl->Exec("PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) return fail(rc, "cannot switch to WAL");
    // Schema, root rows, application id and version are committed together, so a file is either
    // fully laid out or still empty.
    std::string init = std::string("BEGIN IMMEDIATE;") + kSchema +
                       "PRAGMA application_id=" + std::to_string(kApplicationId) +
                       ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
    rc = impl->Exec(init.c_str());
    if (rc != SQLITE_OK) {
      impl->Exec("ROLLBACK");
      return fail(rc, "cannot create");
    }
    // Only the store file itself is opened up; the -wal and -shm files get whatever mode SQLite
    // gives them.
    chmod(path.c_str(), 0644);  // readable by every local user, as the registry is
  } else if (!read_only) {
    // Only read-write opens of an existing store are checked; a read-only open trusts the header
    // check alone.
    Statement s(impl->db, "PRAGMA quick_check");
    rc = s.ok() ? s.Step() : sqlite3_errcode(impl->db);
    if (rc != SQLITE_ROW) return fail(rc, "cannot check");
    // The first row is "ok" when quick_check finds nothing; otherwise it describes the first
    // problem found.
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    if (verdict != "ok") {
      *status = RegistryStatus::kDamaged;
      if (error) *error = "registry store " + path + " is damaged (left as it is): " + verdict;
      return nullptr;
    }
    rc = impl->Exec("PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) return fail(rc, "cannot switch to WAL");
  }
  if (!read_only) {
    // NORMAL: a commit is atomic and the file always consistent; the last commits before
    // a power loss may be lost, as with the lazily flushed registry hives this stands in
    // for. FULL would sync the disk on every value write (milliseconds each).
    rc = impl->Exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=0");
    if (rc != SQLITE_OK) return fail(rc, "cannot set up");
    // Keep the -wal and -shm files when the last writer closes: a reader that may not
    // create files in the folder (every user but root) can only join existing ones. The
    // kept -wal file is cut to nothing once its pages are back in the store.
    int persist = 1;
    sqlite3_file_control(impl->db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  *status = RegistryStatus::kOk;
  return std::unique_ptr<RegistryStore>(new RegistryStore(std::move(impl)));
}

RegistryStatus RegistryStore::CheckKeyPath(RegistryRoot root, std::string_view path,
                                           std::string* error) {
  // Guards against a root value outside the enumeration.
  if (root != RegistryRoot::kLocalMachine && root != RegistryRoot::kUsers)
    return Fail(RegistryStatus::kInvalidName, error, "unknown registry root");
  if (path.find('\0') != std::string_view::npos)
    return Fail(RegistryStatus::kInvalidName, error, "key name contains a NUL character");
  if (path.empty()) return RegistryStatus::kOk;
  std::vector<std::string_view> parts = Parts(path);
  // Parts drops a trailing separator, so an empty last part is added to make "A\" fail like "A\\B"
  // and "\A".
  if (path.back() == '\\') parts.push_back({});
  // The depth test comes before the part checks; its message shows at most the first 64 bytes of
  // the path.
  if (parts.size() > kRegistryMaxDepth)
    return Fail(RegistryStatus::kInvalidName, error,
                RegistryKeyName(root, path.substr(0, 64)) + "...: more than " +
                    std::to_string(kRegistryMaxDepth) + " levels");
  for (std::string_view part : parts) {
    if (part.empty())
      return Fail(RegistryStatus::kInvalidName, error,
                  RegistryKeyName(root, path) + ": empty key name");
    // Lengths are measured in UTF-16 units, as the registry counts them, not in UTF-8 bytes.
    if (Utf16Units(part) > kRegistryMaxNameUnits)
      return Fail(RegistryStatus::kInvalidName, error,
                  RegistryKeyName(root, path) + ": a key name is longer than " +
                      std::to_string(kRegistryMaxNameUnits) + " characters");
  }
  return RegistryStatus::kOk;
}

RegistryStatus RegistryStore::CheckValue(RegistryRoot root, std::string_view path,
                                         std::string_view name, uint32_t type,
                                         std::string_view data, std::string* error) {
  RegistryStatus status = CheckKeyPath(root, path, error);
  if (status != RegistryStatus::kOk) return status;
  // The NUL test comes first so a name with both faults reports the NUL; after it,
  // IsValidValueName can only fail on a backslash. An empty name, the default value, passes.
  if (name.find('\0') != std::string_view::npos)
    return Fail(RegistryStatus::kInvalidName, error,
                RegistryKeyName(root, path) + ": value name contains a NUL character");
  if (!IsValidValueName(name))
    return Fail(RegistryStatus::kInvalidName, error,
                ValueName(root, path, name) + ": value name contains a backslash");
  if (Utf16Units(name) > kRegistryMaxNameUnits)
    return Fail(RegistryStatus::kInvalidName, error,
                RegistryKeyName(root, path) + ": value name longer than " +
                    std::to_string(kRegistryMaxNameUnits) + " characters");
  if (!IsKnownValueType(type))
    return Fail(RegistryStatus::kBadType, error,
                ValueName(root, path, name) + ": unknown value type " + std::to_string(type));
  if (data.size() > kRegistryMaxDataBytes)
    return Fail(RegistryStatus::kTooLarge, error,
                ValueName(root, path, name) + ": data of " + std::to_string(data.size()) +
                    " bytes is over the limit of " + std::to_string(kRegistryMaxDataBytes));
  // The other types accept any length up to the data limit.
  if (type == kRegDword && data.size() != 4)
    return Fail(RegistryStatus::kBadData, error,
                ValueName(root, path, name) + ": a REG_DWORD holds 4 bytes, not " +
                    std::to_string(data.size()));
  // Only whole units are required; a terminating zero is not.
  if ((type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) && data.size() % 2 != 0)
    return Fail(RegistryStatus::kBadData, error,
                ValueName(root, path, name) + ": string data must be whole UTF-16 units");
  return RegistryStatus::kOk;
}

std::unique_ptr<RegistryKey> RegistryStore::OpenKey(RegistryRoot root, std::string_view path) {
  // The reader interface has no error channel, so an invalid path, a missing key and a SQLite
  // error all give null.
  if (CheckKeyPath(root, path, nullptr) != RegistryStatus::kOk) return nullptr;
  std::lock_guard lock(impl_->mutex);
  int code = SQLITE_OK;
  int64_t id = impl_->Find(root, path, &code);
  if (id <= 0) return nullptr;
  return std::make_unique<StoreKey>(impl_, id);
}

RegistryStatus RegistryStore::CreateKey(RegistryRoot root, std::string_view path,
                                        std::string* error) {
  RegistryStatus status = CheckKeyPath(root, path, error);
  if (status != RegistryStatus::kOk) return status;
  // An empty path resolves to the root and succeeds without inserting anything.
  return impl_->Write("cannot create " + RegistryKeyName(root, path), error, [&](int* code) {
    return impl_->Ensure(root, path, code) > 0 ? RegistryStatus::kOk : RegistryStatus::kFailed;
  });
}

RegistryStatus RegistryStore::SetValue(RegistryRoot root, std::string_view path,
                                       std::string_view name, uint32_t type,
                                       std::string_view data, std::string* error) {
  RegistryStatus status = CheckValue(root, path, name, type, data, error);
  if (status != RegistryStatus::kOk) return status;
  // The key path is created as needed in the same transaction, so a failed value write leaves no
  // new keys.
  return impl_->Write("cannot write the " + ValueName(root, path, name), error, [&](int* code) {
    int64_t id = impl_->Ensure(root, path, code);
    if (id <= 0) return RegistryStatus::kFailed;
    // On conflict only type and data change, so an existing value keeps the case of the name it
    // was first written with.
    Statement& s = impl_->WriteValue();
    s.Bind(1, id);
    s.Bind(2, name);
    s.Bind(3, static_cast<int64_t>(type));
    s.BindBlob(4, data);
    int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE) {
      *code = rc;
      return RegistryStatus::kFailed;
    }
    return RegistryStatus::kOk;
  });
}

RegistryStatus RegistryStore::DeleteValue(RegistryRoot root, std::string_view path,
                                          std::string_view name, std::string* error) {
  RegistryStatus status = CheckKeyPath(root, path, error);
  if (status != RegistryStatus::kOk) return status;
  // A backslash cannot be stored in a value name, so such a value is reported missing without
  // opening a transaction.
  if (!IsValidValueName(name))
    return Fail(RegistryStatus::kNotFound, error, ValueName(root, path, name) + ": not found");
  return impl_->Write("cannot delete the " + ValueName(root, path, name), error, [&](int* code) {
    int64_t id = impl_->Find(root, path, code);
    if (id < 0) return RegistryStatus::kFailed;
    if (id == 0) return RegistryStatus::kNotFound;
    Statement& s = impl_->RemoveValue();
    s.Bind(1, id);
    s.Bind(2, name);
    int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE) {
      *code = rc;
      return RegistryStatus::kFailed;
    }
    // sqlite3_changes counts rows removed by the last statement: 0 means no value of that name
    // existed.
    return sqlite3_changes(impl_->db) > 0 ? RegistryStatus::kOk : RegistryStatus::kNotFound;
  });
}

RegistryStatus RegistryStore::DeleteKey(RegistryRoot root, std::string_view path,
                                        std::string* error) {
  RegistryStatus status = CheckKeyPath(root, path, error);
  if (status != RegistryStatus::kOk) return status;
  // Without this, the recursive delete would empty a whole hive, roots included.
  if (path.empty())
    return Fail(RegistryStatus::kAccessDenied, error,
                "cannot delete " + RegistryKeyName(root, path) + ": a root key stays");
  return impl_->Write("cannot delete " + RegistryKeyName(root, path), error, [&](int* code) {
    int64_t id = impl_->Find(root, path, code);
    if (id < 0) return RegistryStatus::kFailed;
    if (id == 0) return RegistryStatus::kNotFound;
    // The key and everything below it.
    static const char* const kTree =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
        " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
    // Values go before keys: each statement recomputes the tree from the keys table, so deleting
    // the keys first would leave the values of every descendant unreachable.
    for (const char* what : {"DELETE FROM vals WHERE key IN (SELECT id FROM tree)",
                             "DELETE FROM keys WHERE id IN (SELECT id FROM tree)"}) {
      // Prepared per call and not cached; each Statement finalizes at the end of its loop pass.
      Statement s(impl_->db, (std::string(kTree) + what).c_str());
      if (!s.ok()) {
        *code = sqlite3_errcode(impl_->db);
        return RegistryStatus::kFailed;
      }
      s.Bind(1, id);
      int rc = s.Step();
      if (rc != SQLITE_DONE) {
        *code = rc;
        return RegistryStatus::kFailed;
      }
    }
    return RegistryStatus::kOk;
  });
}

}  // namespace tolvan::platform
