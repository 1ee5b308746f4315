/*
 * Supplies the registry hooks of the judge sequence. With swap_caller_path, AppliesTo pulls a
 * program path out of written text data through ExtractProgramPath and puts it in place of the
 * writer's image, so the later steps judge that program. That extraction decodes UTF-16, cuts the
 * command line with CutToProgram, expands REG_EXPAND_SZ text, checks the path's shape and
 * canonicalizes it. AcceptByOption passes writes that IsRegistryUpdate finds leave the value
 * unchanged, and otherwise applies the existence setting. IsRegistryUpdate reads the stored value
 * through the key that SplitRegistryPath locates.
 */
#include "service/scanner/access_registry_judge.h"

#include <cstdlib>
#include <cstring>

#include "common/utf16.h"
#include "service/scanner/path_text.h"

namespace tolvan {
namespace {

// The order is irrelevant because ProgramEnd keeps the smallest end.
constexpr std::string_view kProgramExtensions[] = {".exe", ".dll", ".ocx", ".cpl",
                                                   ".com", ".bat", ".lnk"};
constexpr std::string_view kMachineRoot = "HKLM\\";
constexpr std::string_view kUsersRoot = "HKU\\";

// Smallest end of an occurrence of a program extension in `lower`; with `before_space`
// only occurrences followed by a space count. npos when there is none.
size_t ProgramEnd(std::string_view lower, bool before_space) {
  size_t best = std::string_view::npos;
  for (std::string_view extension : kProgramExtensions) {
    // With `before_space`, the probe becomes, for example, ".exe " so that only an extension
    // ending a word matches.
    std::string probe(extension);
    if (before_space) probe.push_back(' ');
    size_t at = lower.find(probe);
    if (at == std::string_view::npos) continue;
    size_t end = at + extension.size();
    if (end < best) best = end;
  }
  return best;
}

bool LooksLikeProgramPath(std::string_view path) {
  // Only UNC, drive-letter or POSIX absolute paths count; relative names are rejected.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;  // UNC
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return true;   // drive
  return !path.empty() && path[0] == '/';                                    // POSIX
}

}  // namespace

std::string CutToProgram(std::string_view text) {
  // With no closing quote, the opening quote is dropped and the cutting below runs on the rest.
  if (!text.empty() && text[0] == '"') {
    text.remove_prefix(1);
    // Quotes delimit the program whole: a quoted path may hold spaces and, on this
    // system, usually has no extension to cut at.
    size_t quote = text.find('"');
    if (quote != std::string_view::npos) return std::string(text.substr(0, quote));
  }
  std::string lower(text);
  // Folding is character by character, so positions in `lower` index `text` too, and the cut keeps
  // the original case.
  for (char& c : lower) c = FoldCase(c);
  size_t cut = ProgramEnd(lower, true);
  // Searching with the space first avoids cutting too early: in "c:\a.dll.exe run", ".exe " ends
  // at 12, giving "c:\a.dll.exe", while a plain search would stop after ".dll" at 8.
  if (cut == std::string_view::npos) cut = ProgramEnd(lower, false);
  // With no extension the cut falls at the first space; with no space either, the whole text is
  // kept.
  if (cut == std::string_view::npos) cut = text.find(' ');
  if (cut == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, cut));
}

bool ExpandEnvironment(std::string_view text, size_t limit, std::string* out) {
  out->clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    // A '%' without a partner is copied as written, along with everything after it.
    size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out->append(text.substr(pos));
      break;
    }
    out->append(text.substr(pos, open - pos));
    std::string name(text.substr(open + 1, close - open - 1));
    // An empty name ("%%") is treated as unknown, so the first '%' stays and the second may open a
    // name.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out->append(value);
      pos = close + 1;
    } else {
      // Unknown: the first '%' stays, and the second may open the next name.
      out->append(text.substr(open, close - open));
      // For example, "%NOPE%x%B%" with NOPE unset emits "%NOPE" and restarts at the second '%',
      // which pairs with the next one to try the name "x".
      pos = close;
    }
    // This stops early once the limit is passed, rather than expanding the whole text.
    if (out->size() > limit) return false;
  }
  return out->size() <= limit;
}

RegistryPathParts SplitRegistryPath(std::string_view target_path) {
  RegistryPathParts parts;
  std::string_view rest;
  // The prefix tests are case-sensitive and match only "HKU\" or "HKLM\".
  if (target_path.substr(0, kUsersRoot.size()) == kUsersRoot) {
    parts.root = platform::RegistryRoot::kUsers;
    rest = target_path.substr(kUsersRoot.size());
  } else if (target_path.substr(0, kMachineRoot.size()) == kMachineRoot) {
    parts.root = platform::RegistryRoot::kLocalMachine;
    rest = target_path.substr(kMachineRoot.size());
  } else {
    return parts;
  }
  parts.has_root = true;
  // For example, "HKU\S-1\Run\App" gives subkey "S-1\Run\" and value "App"; with no further '\',
  // the subkey stays empty. Both parts are views into `target_path`.
  size_t last = rest.rfind('\\');
  if (last == std::string_view::npos) {
    parts.value_name = rest;
  } else {
    parts.subkey = rest.substr(0, last + 1);
    parts.value_name = rest.substr(last + 1);
  }
  return parts;
}

bool CScannerAccessRegistryJudge::AppliesTo(const JudgeRule& rule, CScannerProcessInfo& process,
                                            std::string_view, uint32_t,
                                            CScannerAccessCheckRequest& request,
                                            CScannerAccessChecker&) {
  // Without swapping, the rule concerns every write.
  if (!rule.swap_caller_path) return true;
  const ScanRequest& message = request.message();
  // Empty or non-text writes are outside a swapping rule, so the sequence continues for them.
  if (message.data_length == 0 ||
      (message.data_type != platform::kRegSz && message.data_type != platform::kRegExpandSz))
    return false;
  std::string program = ExtractProgramPath(message);
  if (program.empty()) return false;
  // The replacement holds for the rest of this judgement.
  process.ReplaceImagePath(program);
  return true;
}

std::string CScannerAccessRegistryJudge::ExtractProgramPath(const ScanRequest& message) {
  // The length is clamped to the request buffer, and an odd byte count loses its last byte in the
  // halving.
  uint32_t length = message.data_length <= kMaxDataBytes ? message.data_length : kMaxDataBytes;
  std::u16string units(length / 2, u'\0');
  std::memcpy(units.data(), message.data, units.size() * 2);
  // The stored text ends at its terminating zero (strings are stored with it).
  size_t zero = units.find(u'\0');
  if (zero != std::u16string::npos) units.resize(zero);
  std::string program = CutToProgram(ToUtf8(units));
  // Expansion happens after cutting, so the cut sees the unexpanded %NAME% text.
  if (message.data_type == platform::kRegExpandSz) {
    std::string expanded;
    if (!ExpandEnvironment(program, kMaxProgramPath, &expanded)) return {};
    program = std::move(expanded);
  }
  // An empty result makes AppliesTo return false.
  if (program.size() > kMaxProgramPath || !LooksLikeProgramPath(program)) return {};
  std::string canonical;
  // The canonical form is used only when it resolves and fits the limit; otherwise the expanded
  // text is returned.
  if (files_ != nullptr && files_->CanonicalPath(program, &canonical) &&
      canonical.size() <= kMaxProgramPath)
    return canonical;
  return program;
}

bool CScannerAccessRegistryJudge::AcceptByOption(const JudgeRule& rule,
                                                 std::string_view target_path,
                                                 const CScannerAccessCheckRequest& request) {
  const ScanRequest& message = request.message();
  bool exists = false;
  // A write that changes nothing is accepted whatever the rule's options.
  if (!IsRegistryUpdate(target_path, message.data_type, message.data, message.data_length,
                        &exists))
    return true;
  if (rule.existence == ExistenceCheck::kAcceptIfExist) return exists;
  if (rule.existence == ExistenceCheck::kAcceptIfNotExist) return !exists;
  return false;
}

bool CScannerAccessRegistryJudge::IsRegistryUpdate(std::string_view target_path, uint32_t type,
                                                   const uint8_t* data, uint32_t length,
                                                   bool* exists) {
  *exists = false;
  RegistryPathParts parts = SplitRegistryPath(target_path);
  // Without a root or a reader, the write counts as a change to an absent value.
  if (!parts.has_root || registry_ == nullptr) return true;
  if (!platform::IsValidValueName(parts.value_name)) return true;
  std::string_view key_path = parts.subkey;
  // An empty subkey opens the root itself.
  if (!key_path.empty()) key_path.remove_suffix(1);  // the trailing '\'
  std::unique_ptr<platform::RegistryKey> key = registry_->OpenKey(parts.root, key_path);
  if (key == nullptr) return true;
  // Only a value of exactly `length` bytes can be unchanged, and `length` fits a request.
  uint8_t stored[kMaxDataBytes];
  uint32_t stored_type = 0;
  size_t stored_size = 0;
  size_t capacity = length <= kMaxDataBytes ? length : kMaxDataBytes;
  // A failed query or a different stored type counts as a change, and `exists` stays false.
  if (key->QueryValue(parts.value_name, &stored_type, stored, capacity, &stored_size) != 0 ||
      stored_type != type)
    return true;
  *exists = true;
  // The value exists, but a different size means its bytes must change.
  if (stored_size != length) return true;
  // Equal bytes mean the write is not an update, so AcceptByOption accepts it.
  return std::memcmp(stored, data, length) != 0;
}

}  // namespace tolvan
