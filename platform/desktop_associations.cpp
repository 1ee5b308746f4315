/*
 * Gathers the .desktop entries, the MIME databases and the mimeapps.list files of the system and
 * of each user into one Data of views, and answers extension queries from those views. Load reads
 * the system folders, builds a system view, then builds one view per user that puts that user's
 * entries and lists before the system's. ProgramsForExtension turns the extension into MIME types
 * and their parents. It collects the entries that the lists name or that declare the type, and
 * resolves each Exec word to a trusted real file, caching the answers in resolved_. RootReader
 * decides whether a file is read directly or through a home's HomeReader.
 */
#include "platform/desktop_associations.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/bounded_file_read.h"
#include "platform/desktop_entry.h"
#include "platform/mime_apps_list.h"
#include "platform/mime_database.h"
#include "platform/program_files.h"
#include "platform/user_profile_search.h"

namespace tolvan::platform {
namespace {

// Subfolders of an applications folder give IDs like "kde4-foo.desktop"; deeper than
// this is not looked at.
constexpr int kMaxApplicationDepth = 3;

// The items of an environment list (or of `fallback` when it is unset), each once.
std::vector<std::string> SplitList(const char* value, const char* fallback, bool lower) {
  std::vector<std::string> items;
  // An unset or empty variable gives the fallback; for example, an empty XDG_DATA_DIRS gives
  // "/usr/local/share" and "/usr/share". A repeated item keeps its first place, so "a:b:a" gives
  // a, b.
  for (std::string item : SplitColonList(value != nullptr && *value != '\0' ? value : fallback)) {
    if (lower) {
      // Only ASCII capitals are lowered, without regard to the locale.
      for (char& c : item) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  }
  return items;
}

// Reads the files of one root: the system's (or the current user's) directly, a home's
// through its HomeReader.
class RootReader {
 public:
  // A HomeReader is made only for a user with a home; the system and the current user's own
  // folders, whose home is empty, are read directly.
  explicit RootReader(const DesktopRoots::User* user)
      : home_(user != nullptr && !user->home.empty()
                  ? std::make_optional<HomeReader>(user->home, user->uid)
                  : std::nullopt) {}

  std::optional<std::string> Read(const std::string& path, size_t limit) const {
    // Reads of a home go through ReadProfileFile, which is not given `limit`.
    if (home_) return home_->ReadProfileFile(path);
    // Symbolic links are followed in system folders.
    return ReadBoundedFile(path, limit, true);
  }

  // The folder as it may be listed (its real path for a home), or nothing.
  std::optional<std::string> Folder(const std::string& path) const {
    if (home_) return home_->Folder(path);
    struct stat facts;
    // stat follows links, so a link to a folder counts as a folder.
    if (stat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return std::nullopt;
    return path;
  }

 private:
  std::optional<HomeReader> home_;
};

// Entries by desktop file ID; because emplace never overwrites, the first entry read for an ID is
// kept.
struct EntryFolder {
  std::map<std::string, DesktopEntry> by_id;
};

}  // namespace

// The entries and MIME databases are held through unique_ptr, so the pointers stored in views stay
// valid as these vectors grow.
class DesktopAssociations::Data {
 public:
  struct View {
    std::map<std::string, const DesktopEntry*> entries;  // effective, by desktop file ID
    std::vector<MimeAppsList> lists;                     // most important first
    const MimeDatabase* mime = nullptr;
    // The entries of a home (null for the system and the current user's own folders).
    const EntryFolder* home_entries = nullptr;
  };

  std::vector<std::unique_ptr<EntryFolder>> folders;
  std::vector<std::unique_ptr<MimeDatabase>> mimes;
  std::vector<View> views;
  // The same objects as the first data_dirs.size() elements of `folders`, in data_dirs order.
  std::vector<EntryFolder*> system_folders;
};

namespace {

constexpr const char* kDefaultSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Every enabled account of `accounts` whose home is a folder, read as that user's, when the
// process may read them all.
void AddAccounts(const AccountSource* accounts, DesktopRoots* roots) {
  // Without permission to search every account, no home is added.
  if (accounts != nullptr && accounts->MaySearchAllAccounts()) {
    for (const LocalAccount& account : accounts->Accounts(kMaxSearchedAccounts)) {
      // Disabled accounts and accounts with an empty or relative home are skipped.
      if (!IsEnabledAccount(account) || account.home.empty() || account.home[0] != '/') continue;
      struct stat facts;
      if (stat(account.home.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) continue;
      DesktopRoots::User user;
      user.home = account.home;
      while (user.home.size() > 1 && user.home.back() == '/') user.home.pop_back();
      user.uid = account.uid;
      user.data_home = user.home + "/.local/share";
      user.config_home = user.home + "/.config";
      roots->users.push_back(user);
    }
  }
}

}  // namespace

DesktopRoots DesktopRoots::FromEnvironment(const AccountSource* accounts) {
  DesktopRoots roots;
  roots.data_dirs = SplitList(getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share", false);
  roots.config_dirs = SplitList(getenv("XDG_CONFIG_DIRS"), "/etc/xdg", false);
  roots.desktops = SplitList(getenv("XDG_CURRENT_DESKTOP"), "", true);
  const char* path = getenv("PATH");
  // An unset or empty PATH gives kDefaultSearchPath.
  roots.search_path = path != nullptr && *path != '\0' ? path : kDefaultSearchPath;
  const char* home = getenv("HOME");
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* config_home = getenv("XDG_CONFIG_HOME");
  User self;
  // Only absolute XDG values are used; a relative one falls back to HOME.
  if (data_home != nullptr && *data_home == '/') {
    self.data_home = data_home;
  } else if (home != nullptr && *home == '/') {
    self.data_home = std::string(home) + "/.local/share";
  }
  if (config_home != nullptr && *config_home == '/') {
    self.config_home = config_home;
  } else if (home != nullptr && *home == '/') {
    self.config_home = std::string(home) + "/.config";
  }
  // self.home stays empty, so RootReader reads these folders directly and the view gets no
  // home_entries.
  self.uid = geteuid();
  // The current user is added only when at least one of the two folders is known.
  if (!self.data_home.empty() || !self.config_home.empty()) roots.users.push_back(self);
  // Accounts come after `self`, so the current user may appear a second time, read as a home.
  AddAccounts(accounts, &roots);
  return roots;
}

DesktopRoots DesktopRoots::ForSystem(const AccountSource* accounts) {
  DesktopRoots roots;
  // A null value forces the fallback, so the environment plays no part.
  roots.data_dirs = SplitList(nullptr, "/usr/local/share:/usr/share", false);
  roots.config_dirs = SplitList(nullptr, "/etc/xdg", false);
  roots.desktops = SplitList(getenv("XDG_CURRENT_DESKTOP"), "", true);
  roots.search_path = kDefaultSearchPath;
  AddAccounts(accounts, &roots);
  return roots;
}

DesktopAssociations::DesktopAssociations(DesktopRoots roots) : roots_(std::move(roots)) {}
DesktopAssociations::~DesktopAssociations() = default;

namespace {

// Reads the .desktop files below `folder` into `out`, IDs made of the path below it.
bool ReadApplications(const RootReader& reader, const std::string& folder,
                      const std::string& id_prefix, int depth, EntryFolder* out,
                      const std::function<bool()>& keep_going) {
  // For a home, Folder gives the real path, which is then listed.
  std::optional<std::string> real = reader.Folder(folder);
  if (!real) return true;
  DIR* dir = opendir(real->c_str());
  if (dir == nullptr) return true;
  std::vector<std::string> files, folders;
  size_t seen = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The limit counts every name, subfolders and other files included; names past it are not
    // looked at.
    if (++seen > DesktopAssociations::kMaxEntriesPerFolder) break;
    // Only entries that readdir reports as DT_DIR are descended into; any other type ending in
    // ".desktop" is taken as a file.
    if (entry->d_type == DT_DIR) {
      folders.push_back(name);
    } else if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
      files.push_back(name);
    }
  }
  closedir(dir);
  // Sorting fixes the order of reads and the point where keep_going stops, whatever order readdir
  // gives. Files come before subfolders, so a top-level "kde4-foo.desktop" wins over
  // "kde4/foo.desktop", which gets the same ID.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : files) {
    // keep_going is asked before each file is read.
    if (keep_going && !keep_going()) return false;
    std::optional<std::string> text =
        reader.Read(*real + "/" + name, DesktopAssociations::kMaxEntryBytes);
    if (!text) continue;
    std::optional<DesktopEntry> entry = ParseDesktopEntry(*text);
    // A file that cannot be read or parsed is skipped.
    if (entry) out->by_id.emplace(id_prefix + name, std::move(*entry));
  }
  // depth 0 is the applications folder itself, so subfolders are read down to three levels below
  // it.
  if (depth < kMaxApplicationDepth) {
    for (const std::string& name : folders) {
      if (!ReadApplications(reader, *real + "/" + name, id_prefix + name + "-", depth + 1, out,
                            keep_going)) {
        // A stop is passed upward so that Load returns false.
        return false;
      }
    }
  }
  return true;
}

// The three files are read on their own; any missing one is skipped.
void AddMimeFolder(const RootReader& reader, const std::string& folder, MimeDatabase* mime) {
  if (auto text = reader.Read(folder + "/mime/globs2", DesktopAssociations::kMaxMimeBytes)) {
    mime->AddGlobs2(*text);
  }
  if (auto text = reader.Read(folder + "/mime/aliases", DesktopAssociations::kMaxMimeBytes)) {
    mime->AddAliases(*text);
  }
  if (auto text = reader.Read(folder + "/mime/subclasses", DesktopAssociations::kMaxMimeBytes)) {
    mime->AddSubclasses(*text);
  }
}

// The mimeapps.list files of one folder, desktop-specific ones first.
void AddMimeAppsLists(const RootReader& reader, const std::string& folder,
                      const std::vector<std::string>& desktops, std::vector<MimeAppsList>* out) {
  // config_home is empty when neither XDG_CONFIG_HOME nor HOME gave one.
  if (folder.empty()) return;
  // For desktops {gnome}, "gnome-mimeapps.list" is read and added before "mimeapps.list".
  for (const std::string& desktop : desktops) {
    if (auto text = reader.Read(folder + "/" + desktop + "-mimeapps.list",
                                DesktopAssociations::kMaxEntryBytes)) {
      out->push_back(ParseMimeAppsList(*text));
    }
  }
  if (auto text = reader.Read(folder + "/mimeapps.list", DesktopAssociations::kMaxEntryBytes)) {
    out->push_back(ParseMimeAppsList(*text));
  }
}

bool HasType(const DesktopEntry& entry, const std::string& type) {
  return std::find(entry.mime_types.begin(), entry.mime_types.end(), type) !=
         entry.mime_types.end();
}

}  // namespace

bool DesktopAssociations::Load(const std::function<bool()>& keep_going) {
  // Once loaded, data_ is kept and later calls return at once.
  if (data_) return true;
  auto data = std::make_unique<Data>();
  RootReader system(nullptr);

  // The system's databases and entries, most important folder first.
  auto system_mime = std::make_unique<MimeDatabase>();
  std::vector<EntryFolder*> system_folders;
  for (const std::string& dir : roots_.data_dirs) {
    // Returning here drops the local `data`, so data_ stays null and the next call starts over.
    if (keep_going && !keep_going()) return false;
    AddMimeFolder(system, dir, system_mime.get());
    data->folders.push_back(std::make_unique<EntryFolder>());
    if (!ReadApplications(system, dir + "/applications", "", 0, data->folders.back().get(),
                          keep_going)) {
      return false;
    }
    // A folder is listed as a system folder only after it has been read completely.
    system_folders.push_back(data->folders.back().get());
  }
  data->system_folders = system_folders;
  std::vector<MimeAppsList> config_lists, data_lists;
  // Config lists come before data lists, each in folder order.
  for (const std::string& dir : roots_.config_dirs) {
    AddMimeAppsLists(system, dir, roots_.desktops, &config_lists);
  }
  for (const std::string& dir : roots_.data_dirs) {
    AddMimeAppsLists(system, dir + "/applications", roots_.desktops, &data_lists);
  }
  // The raw pointer stays valid after the unique_ptr is moved into data->mimes.
  const MimeDatabase* shared_mime = system_mime.get();
  data->mimes.push_back(std::move(system_mime));

  // The lambda takes system_folders, config_lists and data_lists by reference, and takes the
  // user's own lists by value to move them in.
  auto make_view = [&](EntryFolder* own, const MimeDatabase* mime,
                       std::vector<MimeAppsList> own_config,
                       std::vector<MimeAppsList> own_data) {
    Data::View view;
    view.mime = mime;
    // Earlier folders win for the same ID; a Hidden entry masks the ID for this view.
    if (own != nullptr) {
      // The user's entries go in first and emplace keeps them, so a user's ID wins over the
      // system's; among system folders, the earlier data_dirs win.
      for (const auto& [id, entry] : own->by_id) view.entries.emplace(id, &entry);
    }
    for (EntryFolder* folder : system_folders) {
      for (const auto& [id, entry] : folder->by_id) view.entries.emplace(id, &entry);
    }
    for (auto& list : own_config) view.lists.push_back(std::move(list));
    view.lists.insert(view.lists.end(), config_lists.begin(), config_lists.end());
    for (auto& list : own_data) view.lists.push_back(std::move(list));
    view.lists.insert(view.lists.end(), data_lists.begin(), data_lists.end());
    return view;
  };
  // The first view is the system's, with no entries or lists of a user.
  data->views.push_back(make_view(nullptr, shared_mime, {}, {}));

  for (const DesktopRoots::User& user : roots_.users) {
    if (keep_going && !keep_going()) return false;
    RootReader reader(&user);
    data->folders.push_back(std::make_unique<EntryFolder>());
    EntryFolder* own = data->folders.back().get();
    if (!user.data_home.empty() &&
        !ReadApplications(reader, user.data_home + "/applications", "", 0, own, keep_going)) {
      return false;
    }
    // A user with a MIME database of their own sees it before the system's.
    const MimeDatabase* mime = shared_mime;
    // This read only checks that the user has a globs2 file; its text is read again by
    // AddMimeFolder.
    if (!user.data_home.empty() && reader.Read(user.data_home + "/mime/globs2", kMaxMimeBytes)) {
      auto own_mime = std::make_unique<MimeDatabase>();
      AddMimeFolder(reader, user.data_home, own_mime.get());
      // The user's own database holds the user's files first, then those of every system folder.
      for (const std::string& dir : roots_.data_dirs) AddMimeFolder(system, dir, own_mime.get());
      mime = own_mime.get();
      data->mimes.push_back(std::move(own_mime));
    }
    std::vector<MimeAppsList> own_config, own_data;
    AddMimeAppsLists(reader, user.config_home, roots_.desktops, &own_config);
    if (!user.data_home.empty()) {
      AddMimeAppsLists(reader, user.data_home + "/applications", roots_.desktops, &own_data);
    }
    data->views.push_back(make_view(own, mime, std::move(own_config), std::move(own_data)));
    // home_entries is set only for a user with a home, which is what limits that user's entries to
    // system programs.
    if (!user.home.empty()) data->views.back().home_entries = own;
  }
  // data_ is set only once every view is built.
  data_ = std::move(data);
  return true;
}

std::vector<std::string> DesktopAssociations::ProgramsForExtension(std::string_view extension) {
  std::vector<std::string> programs;
  // An empty extension or a stopped Load gives no programs.
  if (extension.empty() || !Load()) return programs;
  // The real, trusted program file a command word names, or "" (remembered per word).
  auto resolve = [&](const std::string& word) -> const std::string& {
    auto found = resolved_.find(word);
    if (found != resolved_.end()) return found->second;
    std::string real;
    if (!word.empty() && word.front() == '/') {
      real = RealRegularFile(word);
      // An absolute word must also be executable by this process.
      if (!real.empty() && access(real.c_str(), X_OK) != 0) real.clear();
    } else {
      real = FindOnSearchPath(word, roots_.search_path);
    }
    // A program that fails the trust check is remembered as "", so it is rejected without a second
    // check.
    if (!real.empty() && !IsTrustedProgramFile(real, roots_.trusted_owner)) real.clear();
    return resolved_.emplace(word, real).first->second;
  };
  auto IsSystemProgram = [&](const std::string& program) {
    if (program.empty()) return false;
    // The set of system programs is built once, on first need, and kept for later calls.
    if (!system_programs_ready_) {
      for (const EntryFolder* folder : data_->system_folders) {
        for (const auto& [id, entry] : folder->by_id) {
          std::string word = ExecProgramWord(entry.exec);
          // Untrusted words add "" to the set, but an empty program is rejected before the set is
          // looked at.
          if (!word.empty()) system_programs_.insert(resolve(word));
        }
      }
      system_programs_ready_ = true;
    }
    return system_programs_.count(program) != 0;
  };
  auto add = [&](const Data::View& view, const std::string& id) {
    auto it = view.entries.find(id);
    if (it == view.entries.end()) return;
    const DesktopEntry& entry = *it->second;
    // A Hidden entry masks its ID; entries other than applications are skipped.
    if (entry.hidden || entry.type != "Application") return;
    if (!entry.try_exec.empty()) {
      // TryExec only has to exist; it is not cached and not checked for trust.
      bool found = entry.try_exec.front() == '/'
                       ? !RealRegularFile(entry.try_exec).empty()
                       : !FindOnSearchPath(entry.try_exec, roots_.search_path).empty();
      if (!found) return;
    }
    std::string word = ExecProgramWord(entry.exec);
    if (word.empty()) return;
    const std::string& program = resolve(word);
    // A user's own entry may point a file type at any program; it counts only for a
    // program the system itself registers as a desktop application, or a user could get
    // any interpreter on the machine accepted for the protected files.
    if (view.home_entries != nullptr) {
      auto own = view.home_entries->by_id.find(id);
      // The address test is true only when the entry in effect is the user's own copy, not a
      // system entry with the same ID.
      if (own != view.home_entries->by_id.end() && &own->second == &entry &&
          !IsSystemProgram(program)) {
        return;
      }
    }
    // Each program is added once, in the order found.
    if (!program.empty() && std::find(programs.begin(), programs.end(), program) == programs.end()) {
      programs.push_back(program);
    }
  };
  for (const Data::View& view : data_->views) {
    std::vector<std::string> types;
    for (const std::string& type : view.mime->TypesForExtension(extension)) {
      // Each type is followed by its parents, with repeats dropped.
      for (std::string& with : view.mime->WithParents(type)) {
        if (std::find(types.begin(), types.end(), with) == types.end()) types.push_back(with);
      }
    }
    for (const std::string& type : types) {
      // The removed set starts empty for each type. A list's Removed is applied after that list's
      // own Default and Added entries, so it hides an ID only from the lists that follow: a user's
      // list can hide a system association.
      std::set<std::string> removed;
      for (const MimeAppsList& list : view.lists) {
        // Within one list, defaults are taken before added associations.
        for (const auto* group : {&list.defaults, &list.added}) {
          auto named = group->find(type);
          if (named == group->end()) continue;
          for (const std::string& id : named->second) {
            if (removed.count(id) == 0) add(view, id);
          }
        }
        auto gone = list.removed.find(type);
        if (gone != list.removed.end()) removed.insert(gone->second.begin(), gone->second.end());
      }
      // After the lists, every displayable entry that was not removed and that declares the type,
      // directly or through its canonical form, is added in ID order.
      for (const auto& [id, entry] : view.entries) {
        if (entry->no_display || removed.count(id) != 0) continue;
        bool has = HasType(*entry, type);
        for (size_t i = 0; !has && i < entry->mime_types.size(); ++i) {
          has = view.mime->Canonical(entry->mime_types[i]) == type;
        }
        if (has) add(view, id);
      }
    }
  }
  return programs;
}

}  // namespace tolvan::platform
