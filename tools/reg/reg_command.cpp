/*
 * Implements a reg-style command-line tool over a registry store. Run parses the arguments into
 * Options, resolves KEY into root_ and path_ through ParseRegistryKeyName, then dispatches to Add,
 * Query, Delete or Export. Reads go straight through the context's reader and RegistryKey
 * enumeration. Registry changes go through the writer the context supplies, and Add and Delete
 * fetch it before any confirmation question. ParseRegistryData turns command-line text into stored
 * bytes (UTF-16LE strings, little-endian DWORDs), while DisplayData and ExportLine turn stored
 * bytes back into listing text or .reg lines. Prompts and output use the context's in, out and err
 * streams, and exit codes 0, 1 and 2 mean success, failure or cancel, and a bad command line.
 */
#include "tools/reg/reg_command.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <sys/stat.h>

#include "common/utf16.h"
#include "platform/atomic_file.h"
#include "platform/registry_store.h"

namespace tolvan {

using platform::RegistryRoot;
using platform::RegistryStatus;

// Printed to out for any help request, wherever it appears on the line; usage errors only point to
// it rather than printing it.
const char* const kRegUsage =
    "Usage: TolvanReg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "       TolvanReg query KEY [/v NAME | /ve] [/s]\n"
    "       TolvanReg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "       TolvanReg export KEY FILE [/y]\n"
    "       TolvanReg --help\n"
    "\n"
    "  KEY      ROOT\\Subkey, ROOT one of HKLM, HKU, HKCR (HKLM\\SOFTWARE\\Classes),\n"
    "           HKCU (HKU\\<your uid>) or HKEY_LOCAL_MACHINE, HKEY_USERS, ...\n"
    "  /v NAME  the value NAME; /ve the default value (empty name); /va every value\n"
    "  /t TYPE  REG_SZ (default), REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ\n"
    "  /d DATA  text; a number (decimal or 0x...) for REG_DWORD; hex digits for\n"
    "           REG_BINARY; strings separated by \\0 (or /s SEPARATOR) for REG_MULTI_SZ\n"
    "  /s       query: the whole tree below KEY\n"
    "  /f /y    do not ask before overwriting or deleting\n"
    "\n"
    "Reading is open to every user. Writes go through the registry owner (TolvanRegistry)\n"
    "and are judged by TolvanFilter when it runs; users other than root may change only\n"
    "HKU\\<their uid>. Exit status: 0 done, 1 failed or cancelled, 2 bad command line.\n";

namespace {

// Compares byte by byte, ignoring ASCII case. The unsigned char cast keeps UTF-8 bytes above 0x7F
// from reaching toupper as negative values. Lengths must match first, so "HKLM" never equals
// "HKLM\".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Any root other than kLocalMachine is shown as HKEY_USERS; ParseRegistryKeyName yields only these
// two roots.
const char* LongRootName(RegistryRoot root) {
  return root == RegistryRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_USERS";
}

// Long form used in listings and .reg headers, e.g. (kUsers, "1000\Software") gives
// "HKEY_USERS\1000\Software"; an empty path gives just the root name with no trailing backslash.
std::string LongKeyName(RegistryRoot root, std::string_view path) {
  std::string name = LongRootName(root);
  if (!path.empty()) name += '\\';
  name += path;
  return name;
}

// Joins a subkey name to its parent path; at the root (the empty path) no leading backslash is
// added.
std::string Child(std::string_view path, std::string_view name) {
  return path.empty() ? std::string(name) : std::string(path) + '\\' + std::string(name);
}

// The empty name is the default value, shown as (Default) in listings, prompts and errors.
std::string ValueLabel(std::string_view name) {
  return name.empty() ? "(Default)" : std::string(name);
}

// The UTF-16 units of stored string data.
std::u16string Units(std::string_view data) {
  // Pairs bytes little-endian, e.g. bytes 41 00 give u'A'; an odd trailing byte is dropped by the
  // size / 2.
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(data[2 * i]) |
                                     static_cast<uint8_t>(data[2 * i + 1]) << 8);
  return units;
}

// Inverse of Units: each unit becomes its low byte then its high byte, so u"A" appends 41 00. No
// terminator is added here; callers append it.
void AppendUtf16(std::string* out, std::u16string_view text) {
  for (char16_t unit : text) {
    out->push_back(static_cast<char>(unit & 0xFF));
    out->push_back(static_cast<char>(unit >> 8));
  }
}

// Uppercase hex with `separator` between bytes, e.g. {0x01, 0xAB} with "," gives "01,AB" and with
// "" gives "01AB"; empty data gives an empty string.
std::string Hex(std::string_view data, const char* separator) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += separator;
    uint8_t b = static_cast<uint8_t>(data[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Text for one value in query output. Strings stop at the first zero unit, or run to the end of
// the data if there is none. A 4-byte DWORD is read little-endian and shown in lowercase hex.
// Every other type, and a DWORD of any other size, is shown as uppercase hex with no separator.
std::string DisplayData(uint32_t type, std::string_view data) {
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz: {
      std::u16string units = Units(data);
      return ToUtf8(std::u16string_view(units).substr(0, units.find(u'\0')));
    }
    case platform::kRegMultiSz: {
      std::u16string units = Units(data);
      std::string out;
      size_t pos = 0;
      // REG_MULTI_SZ strings are joined with a literal backslash-zero, the same spelling /d
      // accepts. The loop ends at the empty string that closes the list, or at the end of the
      // data; a last string with no terminator is taken up to the end.
      while (pos < units.size() && units[pos] != u'\0') {
        size_t end = units.find(u'\0', pos);
        if (end == std::u16string::npos) end = units.size();
        if (!out.empty()) out += "\\0";
        out += ToUtf8(std::u16string_view(units).substr(pos, end - pos));
        pos = end + 1;
      }
      return out;
    }
    case platform::kRegDword:
      if (data.size() == 4) {
        uint32_t v = 0;
        // Byte 3 is the most significant, so bytes 10 00 00 00 give 0x10 and FF FF FF FF give
        // 0xffffffff.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(data[i]);
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", v);
        return text;
      }
      return Hex(data, "");
    default:
      return Hex(data, "");
  }
}

// Reads one value; false when it does not exist.
bool ReadValue(platform::RegistryKey& key, std::string_view name, uint32_t* type,
               std::string* data) {
  // Two calls: the first, with no buffer, only asks for the size, and the second fills a buffer of
  // that size. A nonzero status from either call counts as missing.
  size_t size = 0;
  if (key.QueryValue(name, type, nullptr, 0, &size) != 0) return false;
  data->assign(size, '\0');
  size_t again = 0;
  if (key.QueryValue(name, type, data->data(), size, &again) != 0) return false;
  // Keeps the smaller of the two reported sizes, so the result never extends past the buffer that
  // was filled.
  data->resize(std::min(size, again));
  return true;
}

std::vector<std::string> Subkeys(platform::RegistryKey& key) {
  std::vector<std::string> names;
  std::string name;
  // Walks indexes from 0 until the first nonzero status. All names are collected before the caller
  // acts on them, so opening children or deleting values afterwards does not affect the walk.
  for (size_t i = 0; key.EnumerateSubkey(i, &name) == 0; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> Values(platform::RegistryKey& key) {
  std::vector<std::string> names;
  std::string name;
  // Same index walk as Subkeys, for value names; Delete with /va relies on the full list existing
  // before its first deletion.
  for (size_t i = 0; key.EnumerateValue(i, &name) == 0; ++i) names.push_back(name);
  return names;
}

// The command line, parsed.
struct Options {
  // Filled by Run. The has_ flags tell a switch that was given with empty text apart from one not
  // given, e.g. /ve leaves value empty with has_value set. separator starts as the two characters
  // backslash and zero, matching the usage text.
  std::string command, key, file;
  bool has_value = false, all_values = false, recursive = false, force = false;
  std::string value, type_name, data, separator = "\\0";
  bool has_type = false, has_data = false, has_separator = false;
};

// True for /NAME or -NAME in any letter case, e.g. "-VE" matches "ve".
bool IsSwitch(const std::string& arg, const char* name) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && EqualsIgnoringCase(arg.substr(1), name);
}

// "/x" or "-xyz": a switch. Anything longer, or with a further '/', is an argument (a
// file path begins with '/' here).
bool LooksLikeSwitch(const std::string& arg) {
  // A switch has 2 to 4 characters, all letters after the prefix. "/f" or "-xyz" count as
  // switches, while "/home/u/out.reg" fails the letter check and stays a positional argument.
  if (arg.size() < 2 || arg.size() > 4 || (arg[0] != '/' && arg[0] != '-')) return false;
  for (size_t i = 1; i < arg.size(); ++i)
    if (!std::isalpha(static_cast<unsigned char>(arg[i]))) return false;
  return true;
}

// Runs one command line. root_ and path_ hold the key parsed in Run and are read by every command
// method, so Run sets them before dispatching.
class Runner {
 public:
  explicit Runner(RegCommandContext& c) : c_(c) {}

  int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage("no command given");
    const std::string& command = args[0];
    // A help request given as the command prints usage and succeeds before any other check.
    if (command == "--help" || command == "-h" || command == "/?" || command == "help") {
      *c_.out << kRegUsage;
      return kRegExitOk;
    }
    Options o;
    o.command = command;
    // Commands match in any letter case; the original spelling is kept for the unknown-command
    // message.
    for (char& ch : o.command) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (o.command != "add" && o.command != "query" && o.command != "delete" &&
        o.command != "export")
      return Usage("unknown command \"" + command + "\"");
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Takes the following argument as the switch's operand, advancing i so the operand is not
      // seen again as a positional; returns false when the switch is last.
      auto next = [&](std::string* into) {
        if (i + 1 >= args.size()) return false;
        *into = args[++i];
        return true;
      };
      // Help anywhere on the line wins, even after other arguments, and nothing is run.
      if (a == "/?" || a == "--help" || a == "-h") {
        *c_.out << kRegUsage;
        return kRegExitOk;
      } else if (IsSwitch(a, "v")) {
        // /v after /v or /ve is rejected here; /ve after /v is caught on the next branch.
        if (o.has_value || !next(&o.value)) return Usage("/v needs one value name");
        o.has_value = true;
      } else if (IsSwitch(a, "ve")) {
        if (o.has_value) return Usage("give only one of /v and /ve");
        o.has_value = true;
        o.value.clear();
      } else if (IsSwitch(a, "va") && o.command == "delete") {
        o.all_values = true;
      } else if (IsSwitch(a, "t") && o.command == "add") {
        if (!next(&o.type_name)) return Usage("/t needs a type");
        o.has_type = true;
      } else if (IsSwitch(a, "d") && o.command == "add") {
        if (!next(&o.data)) return Usage("/d needs data");
        o.has_data = true;
      } else if (IsSwitch(a, "s") && o.command == "add") {
        // An empty separator is refused; find with an empty pattern would match at every position
        // and make every piece empty.
        if (!next(&o.separator) || o.separator.empty()) return Usage("/s needs a separator");
        o.has_separator = true;
      } else if (IsSwitch(a, "s") && o.command == "query") {
        o.recursive = true;
      } else if ((IsSwitch(a, "f") && (o.command == "add" || o.command == "delete")) ||
                 (IsSwitch(a, "y") && o.command == "export")) {
        o.force = true;
      } else if (LooksLikeSwitch(a)) {
        return Usage("unknown switch \"" + a + "\" for " + o.command);
      } else {
        positional.push_back(a);
      }
    }
    // export takes KEY and FILE; every other command takes exactly KEY. Extra positionals, e.g.
    // "query HKLM\K HKLM\L", are a usage error.
    const size_t wanted = o.command == "export" ? 2 : 1;
    if (positional.size() != wanted)
      return Usage(o.command == "export" ? "export needs a key and a file"
                                         : o.command + " needs exactly one key");
    // Checked after the loop because /va and /v may come in either order.
    if (o.all_values && o.has_value) return Usage("give only one of /v, /ve and /va");
    o.key = positional[0];
    if (wanted == 2) o.file = positional[1];
    std::string error;
    // Sets root_ and path_; a bad key name is a command-line error with exit 2, not a failure.
    if (ParseRegistryKeyName(o.key, c_.uid, &root_, &path_, &error) != 0) return Usage(error);
    if (o.command == "add") return Add(o);
    if (o.command == "query") return Query(o);
    if (o.command == "delete") return Delete(o);
    return Export(o);
  }

 private:
  // Usage errors exit 2 and point to --help, while Fail exits 1. Both write to err with the ERROR:
  // prefix.
  int Usage(const std::string& why) {
    *c_.err << "ERROR: " << why << "\nType \"TolvanReg --help\" for usage.\n";
    return kRegExitUsage;
  }
  int Fail(const std::string& why) {
    *c_.err << "ERROR: " << why << "\n";
    return kRegExitFailed;
  }
  int Done() {
    *c_.out << "The operation completed successfully.\n";
    return kRegExitOk;
  }
  // Only an answer starting with y or Y accepts. No input stream, end of input or any other answer
  // cancels and prints the cancellation line. The question is flushed so it shows before reading.
  bool Confirm(const std::string& question) {
    *c_.out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!c_.in || !std::getline(*c_.in, answer)) answer.clear();
    if (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) return true;
    *c_.out << "The operation was cancelled.\n";
    return false;
  }
  // Short form used in errors and prompts, e.g. HKLM\SOFTWARE\Classes\.txt, as the tests expect.
  std::string KeyName() const { return platform::RegistryKeyName(root_, path_); }

  // Null when the store could not be opened (with reader_error, or a generic message when that is
  // empty) or when the key does not exist, e.g. "HKU\1000\Software\App: no such key".
  std::unique_ptr<platform::RegistryKey> OpenKey(std::string* error) {
    if (!c_.reader) {
      *error = c_.reader_error.empty() ? "the registry store cannot be read" : c_.reader_error;
      return nullptr;
    }
    auto key = c_.reader->OpenKey(root_, path_);
    if (!key) *error = KeyName() + ": no such key";
    return key;
  }

  // Asks the context for the writer. A missing function, or a null result with no reason, gets a
  // generic message, so error is not empty when null is returned.
  platform::RegistryWriter* Writer(std::string* error) {
    platform::RegistryWriter* writer = c_.writer ? c_.writer(error) : nullptr;
    if (!writer && error->empty()) *error = "the registry cannot be written";
    return writer;
  }

  // The type is resolved first because ParseRegistryData depends on it. A bad type or bad data is
  // a usage error raised before any writer is fetched, so nothing is written. With none of /v,
  // /ve, /t or /d, the command only creates the key, e.g. "add HKLM\K" calls CreateKey.
  int Add(const Options& o) {
    std::string error;
    uint32_t type = platform::kRegSz;
    if (o.has_type && (type = RegistryTypeFromName(o.type_name)) == 0)
      return Usage("unknown value type \"" + o.type_name + "\" for " + KeyName());
    const bool value_write = o.has_value || o.has_type || o.has_data;
    std::string data;
    if (value_write &&
        ParseRegistryData(type, o.data, o.separator, &data, &error) != 0)
      return Usage(ValueLabel(o.value) + " in " + KeyName() + ": " + error);
    // The writer first: a question is asked only when its answer can be carried out.
    platform::RegistryWriter* writer = Writer(&error);
    if (!writer) return Fail("cannot change " + KeyName() + ": " + error);
    // The overwrite question comes only without /f, only when the store is readable, and only when
    // the value already exists. A "no" answer exits 1 before any write.
    if (value_write && !o.force && c_.reader) {
      auto key = c_.reader->OpenKey(root_, path_);
      uint32_t old_type;
      std::string old;
      if (key && ReadValue(*key, o.value, &old_type, &old) &&
          !Confirm("Value " + ValueLabel(o.value) + " exists, overwrite"))
        return kRegExitFailed;
    }
    RegistryStatus status = value_write
                                ? writer->SetValue(root_, path_, o.value, type, data, &error)
                                : writer->CreateKey(root_, path_, &error);
    if (status != RegistryStatus::kOk) return Fail(error);
    return Done();
  }

  // Skips a value that cannot be read, e.g. one removed between enumeration and read.
  void PrintValue(platform::RegistryKey& key, const std::string& name) {
    uint32_t type = 0;
    std::string data;
    if (!ReadValue(key, name, &type, &data)) return;
    *c_.out << "    " << ValueLabel(name) << "    " << RegistryTypeName(type) << "    "
            << DisplayData(type, data) << "\n";
  }

  // Depth-first: a key's header and values come before its subkeys. Each child is opened from the
  // root by its full path, and a child that fails to open is skipped with its subtree.
  void PrintTree(platform::RegistryKey& key, const std::string& path) {
    *c_.out << "\n" << LongKeyName(root_, path) << "\n";
    for (const std::string& name : Values(key)) PrintValue(key, name);
    for (const std::string& name : Subkeys(key)) {
      auto child = c_.reader->OpenKey(root_, Child(path, name));
      if (child) PrintTree(*child, Child(path, name));
    }
  }

  // Three forms: one value with /v or /ve, the whole tree with /s, or the key's values followed by
  // the long names of its immediate subkeys. Headers use path_ as typed, so a lowercase key prints
  // lowercase.
  int Query(const Options& o) {
    std::string error;
    auto key = OpenKey(&error);
    if (!key) return Fail(error);
    if (o.has_value) {
      uint32_t type;
      std::string data;
      // The requested name is compared case-insensitively with each stored name and replaced by
      // the stored spelling; if several match, the last one enumerated is used.
      std::string name = o.value;
      for (const std::string& stored : Values(*key))
        if (EqualsIgnoringCase(stored, name)) name = stored;  // as it was first written
      // The error names the value in quotes, or (Default) for /ve.
      if (!ReadValue(*key, name, &type, &data))
        return Fail(KeyName() + ": no value " +
                    (o.value.empty() ? std::string("(Default)") : "\"" + o.value + "\""));
      *c_.out << "\n" << LongKeyName(root_, path_) << "\n";
      PrintValue(*key, name);
      *c_.out << "\n";
      return kRegExitOk;
    }
    if (o.recursive) {
      PrintTree(*key, path_);
      *c_.out << "\n";
      return kRegExitOk;
    }
    *c_.out << "\n" << LongKeyName(root_, path_) << "\n";
    for (const std::string& name : Values(*key)) PrintValue(*key, name);
    *c_.out << "\n";
    for (const std::string& name : Subkeys(*key))
      *c_.out << LongKeyName(root_, Child(path_, name)) << "\n";
    return kRegExitOk;
  }

  // As in Add, the writer is fetched before any question. /v deletes one value without opening the
  // key. /va opens the key and deletes each listed value in turn, stopping at the first failure
  // and keeping earlier deletions. Otherwise the key itself is deleted.
  int Delete(const Options& o) {
    std::string error;
    platform::RegistryWriter* writer = Writer(&error);
    if (!writer) return Fail("cannot change " + KeyName() + ": " + error);
    if (o.has_value) {
      if (!o.force && !Confirm("Delete the registry value " + ValueLabel(o.value) + " of " + KeyName()))
        return kRegExitFailed;
      if (writer->DeleteValue(root_, path_, o.value, &error) != RegistryStatus::kOk)
        return Fail(error);
      return Done();
    }
    if (o.all_values) {
      auto key = OpenKey(&error);
      if (!key) return Fail(error);
      if (!o.force && !Confirm("Delete all values under the registry key " + KeyName()))
        return kRegExitFailed;
      for (const std::string& name : Values(*key))
        if (writer->DeleteValue(root_, path_, name, &error) != RegistryStatus::kOk)
          return Fail(error);
      return Done();
    }
    if (!o.force && !Confirm("Permanently delete the registry key " + KeyName()))
      return kRegExitFailed;
    if (writer->DeleteKey(root_, path_, &error) != RegistryStatus::kOk) return Fail(error);
    return Done();
  }

  // Escapes backslash and double quote with a backslash, e.g. C:\"x\" becomes "C:\\\"x\\\"" with
  // the outer quotes added.
  static std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
      if (ch == '\\' || ch == '"') out += '\\';
      out += ch;
    }
    return out + "\"";
  }

  // One value as a line of a .reg file.
  static std::string ExportLine(const std::string& name, uint32_t type, std::string_view data) {
    // @ stands for the default value; any other name is quoted and escaped like string data.
    std::string line = (name.empty() ? std::string("@") : Quoted(name)) + "=";
    std::u16string units = Units(data);
    // A REG_SZ is written as a quoted string only when its data is whole UTF-16 units ending in
    // its one and only zero unit. Anything else, such as an embedded zero or a missing terminator,
    // falls through to hex with its numeric type.
    if (type == platform::kRegSz && data.size() % 2 == 0 && !units.empty() &&
        units.find(u'\0') == units.size() - 1)
      return line + Quoted(ToUtf8(std::u16string_view(units).substr(0, units.size() - 1)));
    // Exactly 4 bytes, read little-endian, printed as eight lowercase hex digits, e.g. 3 gives
    // dword:00000003; other sizes fall through to hex.
    if (type == platform::kRegDword && data.size() == 4) {
      char text[16];
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(data[i]);
      std::snprintf(text, sizeof(text), "dword:%08x", v);
      return line + text;
    }
    // Lowercase comma-separated bytes, e.g. 01,ab. REG_BINARY uses hex:, and every other type uses
    // hex(N): with N its numeric type.
    std::string hex = Hex(data, ",");
    for (char& ch : hex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (type == platform::kRegBinary) return line + "hex:" + hex;
    return line + "hex(" + std::to_string(type) + "):" + hex;
  }

  // Appends one block for this key: the long key name in brackets, its values, and a blank line,
  // all with CRLF line ends. Each child's block follows, depth-first. The whole file text is built
  // in memory.
  void ExportTree(platform::RegistryKey& key, const std::string& path, std::string* out) {
    *out += "[" + LongKeyName(root_, path) + "]\r\n";
    for (const std::string& name : Values(key)) {
      uint32_t type;
      std::string data;
      if (ReadValue(key, name, &type, &data)) *out += ExportLine(name, type, data) + "\r\n";
    }
    *out += "\r\n";
    for (const std::string& name : Subkeys(key)) {
      auto child = c_.reader->OpenKey(root_, Child(path, name));
      if (child) ExportTree(*child, Child(path, name), out);
    }
  }

  // The key is opened before the overwrite question, so a missing key fails without asking. An
  // existing FILE is asked about unless /y is given. The text is handed to WriteFileAtomically in
  // one call, after the whole tree has been read.
  int Export(const Options& o) {
    std::string error;
    auto key = OpenKey(&error);
    if (!key) return Fail(error);
    struct stat st;
    if (!o.force && stat(o.file.c_str(), &st) == 0 &&
        !Confirm("File " + o.file + " already exists. Overwrite"))
      return kRegExitFailed;
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    ExportTree(*key, path_, &text);
    if (platform::WriteFileAtomically(o.file, text, &error) != 0)
      return Fail("cannot export " + KeyName() + ": " + error);
    return Done();
  }

  // Borrowed context, which must outlive the Runner; root_ and path_ are overwritten by Run before
  // any command uses them.
  RegCommandContext& c_;
  RegistryRoot root_ = RegistryRoot::kLocalMachine;
  std::string path_;
};

}  // namespace

// Compares case-insensitively with the five names RegistryTypeName gives, e.g. "reg_expand_sz"
// yields kRegExpandSz. Any other name, such as REG_QWORD, yields 0, which Add reports as an
// unknown type.
uint32_t RegistryTypeFromName(std::string_view name) {
  for (uint32_t type : {platform::kRegSz, platform::kRegExpandSz, platform::kRegBinary,
                        platform::kRegDword, platform::kRegMultiSz})
    if (EqualsIgnoringCase(name, RegistryTypeName(type))) return type;
  return 0;
}

// Any other type number prints as REG_UNKNOWN in query output.
const char* RegistryTypeName(uint32_t type) {
  switch (type) {
    case platform::kRegSz: return "REG_SZ";
    case platform::kRegExpandSz: return "REG_EXPAND_SZ";
    case platform::kRegBinary: return "REG_BINARY";
    case platform::kRegDword: return "REG_DWORD";
    case platform::kRegMultiSz: return "REG_MULTI_SZ";
  }
  return "REG_UNKNOWN";
}

// Trailing backslashes are dropped, the text is split at the first backslash, and the head picks
// the root. HKCR and HKCU also add a prefix. With uid 1000, "HKCU\Software" gives kUsers and
// "1000\Software", and "hkey_local_machine\SOFTWARE\" gives kLocalMachine and "SOFTWARE".
int ParseRegistryKeyName(std::string_view text, uint32_t uid, RegistryRoot* root,
                         std::string* path, std::string* error) {
  if (text.find('\0') != std::string_view::npos) {
    *error = "key name contains a NUL character";
    return -1;
  }
  // A leading double backslash names a remote machine.
  if (text.starts_with("\\\\")) {
    *error = "remote keys are not supported: " + std::string(text);
    return -1;
  }
  while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  size_t slash = text.find('\\');
  std::string_view head = text.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? "" : text.substr(slash + 1);
  std::string prefix;
  if (EqualsIgnoringCase(head, "HKLM") || EqualsIgnoringCase(head, "HKEY_LOCAL_MACHINE")) {
    *root = RegistryRoot::kLocalMachine;
  } else if (EqualsIgnoringCase(head, "HKU") || EqualsIgnoringCase(head, "HKEY_USERS")) {
    *root = RegistryRoot::kUsers;
  } else if (EqualsIgnoringCase(head, "HKCR") || EqualsIgnoringCase(head, "HKEY_CLASSES_ROOT")) {
    *root = RegistryRoot::kLocalMachine;
    prefix = "SOFTWARE\\Classes";
  } else if (EqualsIgnoringCase(head, "HKCU") || EqualsIgnoringCase(head, "HKEY_CURRENT_USER")) {
    *root = RegistryRoot::kUsers;
    prefix = std::to_string(uid);
  } else {
    *error = "\"" + std::string(text) +
             "\" does not begin with HKLM, HKU, HKCR or HKCU (or their long names)";
    return -1;
  }
  *path = prefix;
  // Without a subkey, the path is just the prefix, which is empty for HKLM and HKU.
  if (!rest.empty()) *path = prefix.empty() ? std::string(rest) : prefix + "\\" + std::string(rest);
  return 0;
}

int ParseRegistryData(uint32_t type, std::string_view text, std::string_view separator,
                      std::string* data, std::string* error) {
  data->clear();
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      // UTF-16LE plus one zero unit, e.g. "ab" gives 61 00 62 00 00 00, and empty text gives 00
      // 00.
      AppendUtf16(data, ToUtf16(text));
      data->append(2, '\0');
      return 0;
    case platform::kRegMultiSz: {
      // Each piece between separators becomes UTF-16LE with its own zero unit, and one more zero
      // unit closes the list. With the default separator, "one\0two" gives one, zero, two, zero,
      // zero. Empty text gives only the closing zero unit.
      size_t pos = 0;
      while (pos < text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string_view::npos) end = text.size();
        // Two separators in a row, or one at the start, leave an empty piece, e.g. "a\0\0b", which
        // this format cannot hold.
        if (end == pos) {
          *error = "REG_MULTI_SZ data cannot hold an empty string";
          return -1;
        }
        AppendUtf16(data, ToUtf16(text.substr(pos, end - pos)));
        data->append(2, '\0');
        // Steps past the separator, or stops at the end after the last piece; landing exactly on
        // the end after a separator means the text ended with one.
        pos = end == text.size() ? end : end + separator.size();
        if (pos == text.size() && end != text.size()) {
          *error = "REG_MULTI_SZ data ends in a separator";
          return -1;
        }
      }
      data->append(2, '\0');
      return 0;
    }
    case platform::kRegDword: {
      // Empty text means 0. A 0x or 0X prefix followed by at least one more character selects base
      // 16, so "0x10" gives 16; "0x" alone is read in base 10 and fails at the x.
      std::string digits(text.empty() ? "0" : text);
      errno = 0;
      char* end = nullptr;
      bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
      unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
      // strtoull itself accepts a sign or leading spaces and wraps a negative number, so those are
      // rejected by the first character. errno catches overflow, *end catches trailing text such
      // as "12abc", and the bound catches values above 32 bits such as 4294967296.
      if (digits[0] == '-' || digits[0] == '+' || std::isspace(static_cast<unsigned char>(digits[0])) ||
          errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) {
        *error = "\"" + std::string(text) + "\" is not a number from 0 to 4294967295 (or 0xFFFFFFFF)";
        return -1;
      }
      // Stored little-endian: 16 becomes 10 00 00 00.
      for (int i = 0; i < 4; ++i) data->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return 0;
    }
    case platform::kRegBinary: {
      // Two hex digits per byte, e.g. "00ff7A" gives 00 FF 7A; an odd length such as "abc" fails
      // before any byte is stored.
      if (text.size() % 2 != 0) {
        *error = "REG_BINARY data needs an even number of hex digits";
        return -1;
      }
      for (size_t i = 0; i < text.size(); i += 2) {
        int hi = std::isxdigit(static_cast<unsigned char>(text[i]));
        int lo = std::isxdigit(static_cast<unsigned char>(text[i + 1]));
        if (!hi || !lo) {
          *error = "\"" + std::string(text) + "\" is not hex digits";
          return -1;
        }
        data->push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      }
      return 0;
    }
  }
  *error = "unknown value type";
  // Reached only for a type outside the five handled cases.
  return -1;
}

// A fresh Runner per call, so parsed key state never carries over between command lines.
int RunRegCommand(const std::vector<std::string>& args, RegCommandContext& context) {
  return Runner(context).Run(args);
}

}  // namespace tolvan
