// TolvanReg's commands, in the manner of the familiar reg command:
//   add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   query KEY [/v NAME | /ve] [/s]
//   delete KEY [/v NAME | /ve | /va] [/f]
//   export KEY FILE [/y]
// KEY is ROOT\Subkey with ROOT one of HKLM, HKU, HKCR (= HKLM\SOFTWARE\Classes), HKCU
// (= HKU\<own uid>) or their long names (HKEY_LOCAL_MACHINE, ...). Reading goes to the
// store directly; writing goes through a RegistryWriter (the owner's client, or the write
// path in-process), so every value write is judged.
//
// Exit codes: 0 done, 1 the operation failed or was cancelled, 2 a bad command line.
// Every error names the key (and value) it concerns.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_writer.h"

namespace tolvan {

inline constexpr int kRegExitOk = 0;
inline constexpr int kRegExitFailed = 1;
inline constexpr int kRegExitUsage = 2;

struct RegCommandContext {
  // The store for reading; null when it cannot be opened (`reader_error` says why).
  platform::RegistryReader* reader = nullptr;
  std::string reader_error;
  // Gives the writer on first need; null with the reason in *error.
  std::function<platform::RegistryWriter*(std::string* error)> writer;
  uint32_t uid = 0;  // whose hive HKCU is
  std::istream* in = nullptr;   // answers to "(Yes/No)?"
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// Runs one command line (without the program name). Returns the exit code.
int RunRegCommand(const std::vector<std::string>& args, RegCommandContext& context);

// Parses "HKLM\SOFTWARE\Orvantis" and its kin. 0, or -1 with `error` set.
int ParseRegistryKeyName(std::string_view text, uint32_t uid, platform::RegistryRoot* root,
                         std::string* path, std::string* error);

// Value data from its command-line text for `type` (strings as UTF-16LE with their
// terminating zero; REG_MULTI_SZ split at `separator`). 0, or -1 with `error` set.
int ParseRegistryData(uint32_t type, std::string_view text, std::string_view separator,
                      std::string* data, std::string* error);

// "REG_SZ" and the rest; 0 for a name that is not one of the five.
uint32_t RegistryTypeFromName(std::string_view name);
const char* RegistryTypeName(uint32_t type);

extern const char* const kRegUsage;

}  // namespace tolvan
