/*
 * Checks the text of a setting document before the service loads it and returns findings with line
 * numbers. The text is first loaded with the dialect's reader, and a parse failure becomes one
 * error with its line and column; a second pass with PlaceRecorder notes the byte offset of each
 * node and key path. The Setting node is then walked against a schema built once from the rule
 * layout, reporting unread keys and nodes with hints where a name belongs, bad numbers and names,
 * program paths, and pattern entries that the rule builder drops or that match nothing. Findings
 * are sorted by line, and the exit code follows the worst level found.
 */
#include "common/setting_checker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <map>
#include <set>

#include "common/setting_layout.h"
#include "common/workspace.h"
#include "common/workspace_node.h"
#include "common/workspace_xml_reader.h"
#include "common/xml_text_parser.h"
#include "platform/file_facts.h"

namespace tolvan {
namespace {

using namespace std::string_literals;

// The longest pattern a filter record holds (bytes of the narrow form).
constexpr size_t kMaxPatternBytes = 1024;

// What each message of the dialect means for the person who wrote the file.
struct XmlMessageHelp {
  const char* message;
  const char* help;
};
// XmlHelp matches these by the exact message text; a message not listed gets the generic help.
constexpr XmlMessageHelp kXmlHelp[] = {
    {xml_message::kBadCharacter, "text where a tag must begin"},
    {xml_message::kCdata, "CDATA sections are not supported; write &lt; &gt; &amp; instead"},
    {xml_message::kBadTag, "a tag without '>', not starting with a letter, or with an unquoted attribute"},
    {xml_message::kBadData, "text after the last tag"},
    {xml_message::kTagInKey, "a tag inside a <Key> value; write '<' as &lt;"},
    {xml_message::kBadSubnode, "a <Subnode> needs exactly one attribute, name"},
    {xml_message::kDuplicateSubnode, "two <Subnode>s of the same name in one node"},
    {xml_message::kNoFirstSubnode, "the first <Subnode> must be named CWorkspace"},
    {xml_message::kBadKey, "a <Key> outside every <Subnode>, or without exactly one attribute name"},
    {xml_message::kTypeMismatch, "the document type must be CWorkspace"},
    {xml_message::kBadWorkspaceClass, "<CWorkspaceClass> must come first, with one attribute type"},
    {xml_message::kUnknownTag, "only CWorkspaceClass, Subnode and Key elements are allowed"},
    {xml_message::kBadEndTag, "a </Key> without its <Key>"},
    {xml_message::kUnbalancedSubnode, "a </Subnode> without its <Subnode>"},
    {xml_message::kStrayData, "text outside every <Key>"},
    {xml_message::kUnclosedSubnode, "a <Subnode> is never closed"},
    {xml_message::kNulCharacter, "the file holds a NUL byte"},
    {xml_message::kTooLarge, "the file is larger than 8 MiB"},
    {xml_message::kTooDeep, "nodes are nested more than 64 deep"},
    {xml_message::kNameTooLong, "a name is longer than 1024 bytes"},
};

std::string XmlHelp(const std::string& message) {
  for (const XmlMessageHelp& item : kXmlHelp) {
    if (message == item.message) return item.help;
  }
  return "the text is not the setting's XML dialect";
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Run adds this count to parser positions, which it treats as counted from the first non-blank
// byte.
size_t LeadingBlanks(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsBlank(text[n])) ++n;
  return n;
}

// Keys of any other half have no prefix and sit directly in the rule node, as Name does.
std::string HalfPrefix(layout::RuleHalf half) {
  switch (half) {
    case layout::RuleHalf::kEditInfo: return std::string(layout::kEditInfoNode) + "::";
    case layout::RuleHalf::kProtectInfo: return std::string(layout::kProtectInfoNode) + "::";
    default: return {};
  }
}

// "A::B::C" gives "C"; a path without "::" comes back whole.
std::string LastPart(std::string_view path) {
  size_t at = path.rfind("::");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 2));
}

// Every place a rule's keys and nodes may be, taken from the layout, so the checker knows
// exactly what the readers read.
struct RuleSchema {
  std::set<std::string> keys;   // "ProtectInfo::AccessType::ReadAccess", "Name", …
  std::set<std::string> nodes;  // "ProtectInfo", "ProtectInfo::AccessType", …
  std::set<std::string> lists;  // "ProtectInfo::ProtectPathList", …
  // Parent node names get an entry with no places, so BelongsHint finds them but names no location
  // for them.
  std::map<std::string, std::vector<std::string>> places_of;  // last name -> full places

  // A ProtectInfo key at "AccessType::ReadAccess" becomes "ProtectInfo::AccessType::ReadAccess",
  // filed under "ReadAccess", and its parents "ProtectInfo" and "ProtectInfo::AccessType" become
  // nodes.
  RuleSchema() {
    auto add_key = [&](layout::RuleHalf half, std::string_view path) {
      std::string full = HalfPrefix(half) + std::string(path);
      keys.insert(full);
      places_of[LastPart(full)].push_back(full);
      AddParents(full);
    };
    for (const auto& key : layout::kRuleTextKeys) add_key(key.half, key.path);
    for (const auto& key : layout::kRuleIntKeys) add_key(key.half, key.path);
    // Lists are kept apart from nodes, so CheckRuleTree takes their keys as entries rather than
    // schema keys.
    for (const auto& list : layout::kRuleLists) {
      std::string full = HalfPrefix(list.half) + std::string(list.name);
      lists.insert(full);
      places_of[std::string(list.name)].push_back(full);
      AddParents(full);
    }
  }
  void AddParents(const std::string& full) {
    // Visits each "::" in turn; "A::B::C" records "A" and then "A::B".
    for (size_t at = full.find("::"); at != std::string::npos; at = full.find("::", at + 2)) {
      nodes.insert(full.substr(0, at));
      places_of[LastPart(full.substr(0, at))];
    }
  }
};

const RuleSchema& Schema() {
  // Built once on first use; C++ makes the initialization of a function-local static thread-safe.
  static const RuleSchema schema;
  return schema;
}

// The document-level places below Setting.
const std::string kGlobalUnloadPlace =
    "Setting::"s + std::string(layout::kGlobalOptionNode) + "::" +
    std::string(layout::kGlobalUnloadProtect.name);

// Remembers where each node and key starts in the text while the dialect's own parser
// walks it, so findings about the tree can name their line.
class PlaceRecorder : public CXMLTextParser {
 public:
  explicit PlaceRecorder(size_t lead) : lead_(lead) {}
  // Byte offset of a node ("A::B::") or key ("A::B::K") path below the root; npos if unseen.
  size_t OffsetOf(const std::string& path) const {
    auto found = offsets_.find(path);
    return found == offsets_.end() ? std::string::npos : found->second;
  }

 protected:
  // The first Subnode is the root, which gets no path part; each later one adds its name
  // attribute, and each Key records its path plus its name. emplace keeps the first offset seen
  // for a repeated path.
  void OnStartTag(std::string_view name, const CTagOptionArray& options) override {
    std::string value = options.empty() ? std::string() : std::string(options[0].value);
    if (name == "Subnode") {
      if (depth_++ == 0) return;  // the root node, named with the type
      stack_.push_back(value);
      offsets_.emplace(Path() , Start());
    } else if (name == "Key") {
      offsets_.emplace(Path() + value, Start());
    }
  }
  // depth_ counts open Subnodes, the root included, so only non-root closes pop a name.
  void OnEndTag(std::string_view name) override {
    if (name != "Subnode" || depth_ == 0) return;
    if (--depth_ > 0 && !stack_.empty()) stack_.pop_back();
  }

 private:
  // Each part is followed by "::", so a node path ends in "::" and a key path is node path plus
  // name.
  std::string Path() const {
    std::string path;
    for (const std::string& part : stack_) path += part + "::";
    return path;
  }
  // The tag just read ends at Consumed(); its line is where a reader looks for it.
  size_t Start() const { return lead_ + (Consumed() > 0 ? Consumed() - 1 : 0); }

  size_t lead_;
  int depth_ = 0;
  std::vector<std::string> stack_;
  std::map<std::string, size_t> offsets_;
};

// A null parent passes through, so lookups can be chained without checks.
const CWorkspaceNode* ChildOf(const CWorkspaceNode* node, std::string_view name) {
  if (node == nullptr) return nullptr;
  int at = node->FindChild(name);
  return at < 0 ? nullptr : &node->ChildAt(static_cast<size_t>(at));
}

// The node at a "::" path below `node`, or nullptr.
const CWorkspaceNode* NodeAt(const CWorkspaceNode* node, std::string_view path) {
  // "ProtectInfo::AccessType" takes two steps; an empty path returns the starting node.
  while (node != nullptr && !path.empty()) {
    size_t at = path.find("::");
    node = ChildOf(node, path.substr(0, at));
    path = at == std::string_view::npos ? std::string_view() : path.substr(at + 2);
  }
  return node;
}

// The value of a key at a "::" path below `node`; nullptr when absent or empty (an empty
// key is never created by the reader, so it reads as the default).
const std::string* KeyAt(const CWorkspaceNode* node, std::string_view path) {
  // Splits at the last "::": the part before is a node path, the part after the key name.
  size_t at = path.rfind("::");
  if (at != std::string_view::npos) {
    node = NodeAt(node, path.substr(0, at));
    path = path.substr(at + 2);
  }
  if (node == nullptr) return nullptr;
  int key = node->FindKey(path);
  return key < 0 ? nullptr : &node->Keys()[static_cast<size_t>(key)].value;
}

// Values come in key order; a missing list gives an empty vector.
std::vector<std::string> ListAt(const CWorkspaceNode* node, std::string_view path) {
  std::vector<std::string> values;
  if (const CWorkspaceNode* list = NodeAt(node, path)) {
    for (const CKeyData& key : list->Keys()) values.push_back(key.value);
  }
  return values;
}

// Accepts what atoi begins to convert: blanks, an optional sign, then a digit, so "12x" passes
// while "x", "" and "-" fail.
bool ReadsAsInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// An absent key takes the layout default; a present value that does not read as a number counts as
// 0.
int IntAt(const CWorkspaceNode* rule, const layout::RuleIntKey& key) {
  const std::string* value = KeyAt(rule, HalfPrefix(key.half) + std::string(key.path));
  if (value == nullptr) return key.default_value;
  return ReadsAsInteger(*value) ? std::atoi(value->c_str()) : 0;
}

std::string TextAt(const CWorkspaceNode* rule, const layout::RuleTextKey& key) {
  const std::string* value = KeyAt(rule, HalfPrefix(key.half) + std::string(key.path));
  return value == nullptr ? std::string(key.default_value) : *value;
}

bool HasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?<>\"") != std::string_view::npos;
}

// Compares ASCII letters without case; the unsigned char cast keeps tolower defined for bytes
// above 127.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Registry root names people write, and the form a rule needs instead.
struct RegistryRoot {
  const char* written;
  const char* use;
};
constexpr RegistryRoot kRegistryRoots[] = {
    {"HKEY_LOCAL_MACHINE\\", "HKLM\\"},
    {"HKEY_USERS\\", "HKU\\"},
    {"HKEY_CLASSES_ROOT\\", "HKLM\\SOFTWARE\\Classes\\"},
    {"HKCR\\", "HKLM\\SOFTWARE\\Classes\\"},
    {"HKEY_CURRENT_USER\\", "HKU\\<uid>\\ (or HKU\\*\\ for every user)"},
    {"HKCU\\", "HKU\\<uid>\\ (or HKU\\*\\ for every user)"},
    {"HKLM\\", "HKLM\\"},
    {"HKU\\", "HKU\\"},
};

// Each Checker serves one Run; Finish moves its findings out.
class Checker {
 public:
  Checker(std::string_view text, platform::FileFactSource* files) : text_(text), files_(files) {}

  SettingCheckResult Run() {
    CWorkspaceNode root{std::string(kDefaultWorkspaceType)};
    try {
      CWorkspaceXMLReader::LoadText(root, text_, kDefaultWorkspaceType);
    } catch (const CXMLTextParserException& e) {
      int line = 0, column = 0;
      // Parser positions start after the leading blanks, so those are added back before counting
      // lines.
      LineAndColumnOf(text_, LeadingBlanks(text_) + static_cast<size_t>(e.GetPosition()), &line,
                      &column);
      Add(SettingFindingLevel::kError, line, column,
          XmlHelp(e.GetMessage()) + " (\"" + e.Describe() +
              "\"); the service cannot load this file and runs without protection");
      return Finish();
    }
    // A second pass over the same text only records where nodes and keys begin.
    PlaceRecorder places(LeadingBlanks(text_));
    try {
      places.Parse(text_);
    } catch (const CXMLTextParserException&) {
      // Cannot happen after the reader succeeded; the findings then have no lines.
    }
    // places_ points at this local only while the tree is checked; with it null, AddAt gives a
    // finding no line.
    places_ = &places;
    const CWorkspaceNode* setting = ChildOf(&root, layout::kSettingNode);
    if (setting == nullptr) {
      Add(SettingFindingLevel::kError, 1, 1,
          "the document holds no Setting node; the service would run without any rule");
      return Finish();
    }
    // Everything at the root beside Setting is reported with an empty parent.
    for (const CKeyData& key : root.Keys()) UnknownKey("", key.name, "");
    for (size_t i = 0; i < root.ChildCount(); ++i) {
      if (root.ChildAt(i).GetName() != layout::kSettingNode)
        UnknownNode("", root.ChildAt(i).GetName(), "");
    }
    CheckSetting(*setting);
    places_ = nullptr;
    return Finish();
  }

 private:
  SettingCheckResult Finish() {
    std::stable_sort(result_.findings.begin(), result_.findings.end(),
                     [](const SettingFinding& a, const SettingFinding& b) {
                       return (a.line == 0 ? 1 << 30 : a.line) < (b.line == 0 ? 1 << 30 : b.line);
                     });
    return std::move(result_);
  }

  void Add(SettingFindingLevel level, int line, int column, std::string text) {
    result_.findings.push_back({level, line, column, std::move(text)});
  }

  // A finding at the node or key `path` (below the root, "Setting::…").
  void AddAt(const std::string& path, std::string text,
             SettingFindingLevel level = SettingFindingLevel::kWarning) {
    int line = 0, column = 0;
    size_t offset = places_ == nullptr ? std::string::npos : places_->OffsetOf(path);
    if (offset == std::string::npos) offset = places_ == nullptr ? offset : places_->OffsetOf(path + "::");
    if (offset != std::string::npos) LineAndColumnOf(text_, offset, &line, &column);
    // Column 0 makes FormatSettingFinding print the line alone.
    Add(level, line, 0, std::move(text));
    (void)column;
  }

  // Parent "Setting::" and name "Foo" give "key Foo in Setting is not read by the service" plus
  // the hint.
  void UnknownKey(const std::string& parent, const std::string& name, const std::string& hint) {
    AddAt(parent + name, "key " + name + (parent.empty() ? "" : " in " + Trimmed(parent)) +
                             " is not read by the service" + hint);
  }
  void UnknownNode(const std::string& parent, const std::string& name, const std::string& hint) {
    AddAt(parent + name + "::", "node " + name + (parent.empty() ? "" : " in " + Trimmed(parent)) +
                                    " is not read by the service" + hint);
  }
  static std::string Trimmed(const std::string& path) {
    return path.size() >= 2 && path.ends_with("::") ? path.substr(0, path.size() - 2) : path;
  }

  // "; it belongs at A, B" for a name the rule layout or the document knows elsewhere.
  static std::string BelongsHint(const std::string& name, bool in_rule) {
    std::vector<std::string> places;
    auto found = Schema().places_of.find(name);
    if (found != Schema().places_of.end()) {
      for (const std::string& place : found->second)
        places.push_back(in_rule ? place : "Setting::ProtectRule::ProtectRule_NNNN::" + place);
    }
    if (name == layout::kGlobalUnloadProtect.name) places.push_back(kGlobalUnloadPlace);
    if (name == layout::kLastUpdateKey) places.push_back("Setting::LastUpdate");
    if (name == layout::kBlockProgramList || name == layout::kExclusionProgramList ||
        name == layout::kProtectRuleList || name == layout::kGlobalOptionNode)
      places.push_back("Setting::" + name);
    // No known place left means the name is unknown everywhere, possibly a case slip.
    if (places.empty()) return "; names are case-sensitive (see docs/rules.md)";
    std::string hint = "; it belongs at ";
    for (size_t i = 0; i < places.size(); ++i) hint += (i ? " or " : "") + places[i];
    return hint;
  }

  // A missing or empty rule list is a warning, not an error; LastUpdate is the only key Setting
  // may hold directly.
  void CheckSetting(const CWorkspaceNode& setting) {
    const std::string base = "Setting::";
    const CWorkspaceNode* rules = ChildOf(&setting, layout::kProtectRuleList);
    if (rules == nullptr || rules->ChildCount() == 0) {
      AddAt(base, "the document holds no protection rule; the service does not start "
                  "protection without one");
    }
    for (const CKeyData& key : setting.Keys()) {
      if (key.name != layout::kLastUpdateKey) UnknownKey(base, key.name, BelongsHint(key.name, false));
    }
    for (size_t i = 0; i < setting.ChildCount(); ++i) {
      const CWorkspaceNode& child = setting.ChildAt(i);
      const std::string& name = child.GetName();
      if (name == layout::kProtectRuleList) {
        CheckRules(child);
      } else if (name == layout::kBlockProgramList || name == layout::kExclusionProgramList) {
        // Program lists may hold only keys, and each value is checked as a program path.
        for (size_t c = 0; c < child.ChildCount(); ++c)
          UnknownNode(base + name + "::", child.ChildAt(c).GetName(), "; the list holds keys only");
        for (const CKeyData& key : child.Keys())
          CheckProgramPath(base + name + "::" + key.name, key.value);
      } else if (name == layout::kGlobalOptionNode) {
        // GlobalOption accepts only UnloadProtect, whose value must read as a number.
        for (const CKeyData& key : child.Keys()) {
          if (key.name != layout::kGlobalUnloadProtect.name)
            UnknownKey(base + name + "::", key.name, BelongsHint(key.name, false));
          else
            CheckInteger(base + name + "::" + key.name, key.value);
        }
        for (size_t c = 0; c < child.ChildCount(); ++c)
          UnknownNode(base + name + "::", child.ChildAt(c).GetName(), "");
      } else {
        UnknownNode(base, name, BelongsHint(name, false));
      }
    }
  }

  // rule_count counts every rule node, named or not; names keeps the node of the first rule with
  // each Name.
  void CheckRules(const CWorkspaceNode& list) {
    const std::string base = "Setting::" + std::string(layout::kProtectRuleList) + "::";
    for (const CKeyData& key : list.Keys())
      UnknownKey(base, key.name, "; the rule list holds rule nodes only");
    std::map<std::string, std::string> names;
    result_.rule_count = static_cast<int>(list.ChildCount());
    for (size_t i = 0; i < list.ChildCount(); ++i) {
      const CWorkspaceNode& rule = list.ChildAt(i);
      std::string place = base + rule.GetName() + "::";
      std::string name = TextAt(&rule, layout::kName);
      std::string label = "rule " + rule.GetName() + (name.empty() ? "" : " (" + name + ")");
      if (name.empty()) {
        AddAt(place, label + " has no Name; an answer that accepts a program cannot be remembered in it");
      } else if (!names.emplace(name, rule.GetName()).second) {
        AddAt(place + "Name", label + ": the Name is used by " + names[name] +
                                  " too; answers are remembered in the first rule of that name");
      }
      // The tree check reports misplaced keys; CheckRule then judges what the rule would protect.
      CheckRuleTree(rule, place, "");
      CheckRule(rule, place, label);
    }
  }

  // Keys and nodes of one rule against the layout, recursively.
  void CheckRuleTree(const CWorkspaceNode& node, const std::string& place,
                     const std::string& relative) {
    const RuleSchema& schema = Schema();
    bool is_list = schema.lists.count(Trimmed(relative)) > 0;
    for (const CKeyData& key : node.Keys()) {
      std::string full = relative + key.name;
      if (is_list) continue;
      if (schema.keys.count(full)) {
        CheckRuleValue(place + full, full, key.value);
        continue;
      }
      UnknownKey(place + relative, key.name, BelongsHint(key.name, true));
    }
    for (size_t i = 0; i < node.ChildCount(); ++i) {
      const std::string& name = node.ChildAt(i).GetName();
      std::string full = relative + name;
      // Known nodes and lists are descended into; any other child is reported with where its name
      // belongs.
      if (!is_list && (schema.nodes.count(full) || schema.lists.count(full))) {
        CheckRuleTree(node.ChildAt(i), place, full + "::");
      } else {
        UnknownNode(place + relative, name,
                    is_list ? "; a list holds keys only" : BelongsHint(name, true));
      }
    }
  }

  // Integer keys must read as numbers; EventType and ExistenceCheck must equal one of their names
  // exactly; other text keys are not checked.
  void CheckRuleValue(const std::string& place, const std::string& relative,
                      const std::string& value) {
    for (const auto& key : layout::kRuleIntKeys) {
      if (HalfPrefix(key.half) + std::string(key.path) == relative) {
        CheckInteger(place, value);
        return;
      }
    }
    auto check_names = [&](const layout::RuleTextKey& key,
                           std::initializer_list<std::string_view> known, const char* effect) {
      if (HalfPrefix(key.half) + std::string(key.path) != relative) return;
      for (std::string_view name : known) {
        if (value == name) return;
      }
      std::string text = LastPart(relative) + " \"" + value + "\" is none of ";
      bool first = true;
      for (std::string_view name : known) {
        text += (first ? "" : ", ") + std::string(name);
        first = false;
      }
      AddAt(place, text + " (exact case); it counts as " + effect);
    };
    check_names(layout::kEventType, {layout::kEventTypeFileAccess, layout::kEventTypeRegistryAccess},
                "FileAccess");
    check_names(layout::kExistenceCheck,
                {layout::kExistenceNoCheck, layout::kExistenceAcceptIfExist,
                 layout::kExistenceAcceptIfNotExist},
                "NoCheck");
  }

  // "yes" draws a warning, while " 1" and "1x" pass, as atoi reads them.
  void CheckInteger(const std::string& place, const std::string& value) {
    if (!ReadsAsInteger(value))
      AddAt(place, LastPart(place) + " \"" + value + "\" is not a number and reads as 0 (off)");
  }

  // An empty value fails the leading '/' test and is reported as well.
  void CheckProgramPath(const std::string& place, const std::string& value) {
    if (value.empty() || value[0] != '/') {
      AddAt(place, "program \"" + value +
                       "\" is not a full path and never matches; write the program file's full "
                       "path as /proc/PID/exe shows it");
    } else if (HasWildcard(value)) {
      AddAt(place, "program \"" + value +
                       "\": program paths are compared whole, wildcards are not understood");
    }
  }

  // What the rule protects, as the filter records will see it.
  void CheckRule(const CWorkspaceNode& rule, const std::string& place, const std::string& label) {
    std::string protect = place + "ProtectInfo::";
    bool registry = TextAt(&rule, layout::kEventType) == layout::kEventTypeRegistryAccess;
    if (IntAt(&rule, layout::kReadAccess) == 0 && IntAt(&rule, layout::kWriteAccess) == 0 &&
        IntAt(&rule, layout::kExecuteAccess) == 0) {
      AddAt(protect + "AccessType::",
            label + " watches no access (ReadAccess, WriteAccess and ExecuteAccess are all 0) "
                    "and protects nothing");
    }
    std::string paths_name(layout::kProtectPathList.name), files_name(layout::kProtectFileList.name);
    std::vector<std::string> paths = ListAt(&rule, "ProtectInfo::" + paths_name);
    std::vector<std::string> files = ListAt(&rule, "ProtectInfo::" + files_name);
    if (paths.empty() && files.empty()) {
      AddAt(place, label + " has no ProtectPathList and no ProtectFileList entry and protects "
                           "nothing; add ProtectInfo::ProtectPathList::ProtectPathList_0000");
    }
    // Arguments: path form or file form, protecting or excluding; only protecting path entries are
    // checked for bare folders.
    CheckPatternList(rule, protect, label, layout::kProtectPathList.name, registry, true, true);
    CheckPatternList(rule, protect, label, layout::kExclusionPathList.name, registry, true, false);
    CheckPatternList(rule, protect, label, layout::kProtectFileList.name, registry, false, true);
    CheckPatternList(rule, protect, label, layout::kExclusionFileList.name, registry, false, false);
    // Accepted programs follow the same full-path rule as the program lists.
    if (const CWorkspaceNode* accepted = NodeAt(&rule, "ProtectInfo::AcceptProgramList")) {
      for (const CKeyData& key : accepted->Keys())
        CheckProgramPath(protect + "AcceptProgramList::" + key.name, key.value);
    }
  }

  void CheckPatternList(const CWorkspaceNode& rule, const std::string& protect,
                        const std::string& label, std::string_view list_name, bool registry,
                        bool path_form, bool protecting) {
    // A missing or empty list adds nothing and raises no "no entry usable" finding.
    const CWorkspaceNode* list = NodeAt(&rule, "ProtectInfo::" + std::string(list_name));
    if (list == nullptr || list->Keys().empty()) return;
    size_t usable = 0;
    bool overlong = false;
    for (const CKeyData& key : list->Keys()) {
      std::string place = protect + std::string(list_name) + "::" + key.name;
      const std::string& pattern = key.value;
      // An overlong entry is reported for the whole rule, so the list-wide finding is then
      // skipped.
      if (pattern.size() > kMaxPatternBytes) {
        AddAt(place, "pattern of " + std::to_string(pattern.size()) +
                         " bytes is longer than 1024 bytes; the whole " + label +
                         " then protects nothing");
        overlong = true;
        continue;
      }
      if (!path_form) {
        if (!HasWildcard(pattern) && pattern.find('/') == std::string::npos &&
            pattern.find('\\') == std::string::npos) {
          AddAt(place, "file pattern \"" + pattern +
                           "\" is compared with the whole path and matches nothing; write \"*/" +
                           pattern + "\"");
        }
        ++usable;
        continue;
      }
      if (registry ? CheckRegistryPath(place, pattern) : CheckFilePath(place, pattern, protecting))
        ++usable;
    }
    // A list whose only entry is relative gets both the entry's finding and this one.
    if (usable == 0 && !overlong) {
      AddAt(protect + std::string(list_name) + "::",
            "no entry of " + std::string(list_name) + " is usable, so " + label +
                " protects nothing");
    }
  }

  // False when the entry is dropped when the rule is built.
  bool CheckFilePath(const std::string& place, const std::string& pattern, bool protecting) {
    if (pattern.empty()) return false;
    if (pattern[0] != '/') {
      // "C:\x" is told apart from a relative path only for the advice given.
      bool drive = pattern.size() >= 2 && std::isalpha(static_cast<unsigned char>(pattern[0])) &&
                   pattern[1] == ':';
      AddAt(place, "path \"" + pattern + "\" is " +
                       (drive ? "a drive path, which this system cannot convert"
                              : "relative (\"~\" is not expanded either)") +
                       " and is dropped; write an absolute path beginning with /");
      return false;
    }
    // Exclusions and wildcard patterns are never taken for bare folders.
    if (!protecting || HasWildcard(pattern)) return true;
    // A trailing '/' marks a folder ("/" alone does not); otherwise an existing directory reported
    // by the fact source does, and without a source only the slash counts.
    bool folder = pattern.size() > 1 && pattern.back() == '/';
    if (!folder && files_ != nullptr) {
      platform::FileFacts facts = files_->Examine(pattern);
      folder = facts.existence == platform::FileExistence::kPresent && facts.is_directory;
    }
    if (folder) {
      std::string base = pattern.back() == '/' ? pattern.substr(0, pattern.size() - 1) : pattern;
      AddAt(place, "\"" + pattern +
                       "\" names a folder without a wildcard: it protects the folder itself, "
                       "not what is inside; write \"" + base + "/*\"");
    }
    return true;
  }

  bool CheckRegistryPath(const std::string& place, const std::string& pattern) {
    for (const RegistryRoot& root : kRegistryRoots) {
      if (!StartsWithNoCase(pattern, root.written)) continue;
      if (pattern.compare(0, std::strlen(root.written), root.written) == 0 &&
          std::strcmp(root.written, root.use) == 0)
        return true;  // HKLM\ or HKU\ as the rule needs it
      AddAt(place, "registry path \"" + pattern + "\" begins with " +
                       std::string(pattern.substr(0, std::strlen(root.written))) +
                       ", which a rule does not understand, and is dropped; write " + root.use +
                       " instead");
      return false;
    }
    AddAt(place, "registry path \"" + pattern +
                     "\" does not begin with HKLM\\ or HKU\\ and is dropped");
    return false;
  }

  // A view: the caller's text must outlive the Checker. files_ may be null, which disables
  // directory lookups.
  std::string_view text_;
  platform::FileFactSource* files_;
  const PlaceRecorder* places_ = nullptr;
  SettingCheckResult result_;
};

}  // namespace

// Any error gives kCheckErrors at once; otherwise any finding gives kCheckWarnings, and none gives
// kCheckClean.
int SettingCheckResult::ExitCode() const {
  int code = kCheckClean;
  for (const SettingFinding& finding : findings) {
    if (finding.level == SettingFindingLevel::kError) return kCheckErrors;
    code = kCheckWarnings;
  }
  return code;
}

SettingCheckResult CheckSettingText(std::string_view text, platform::FileFactSource* files) {
  return Checker(text, files).Run();
}

std::string FormatSettingFinding(std::string_view file, const SettingFinding& finding) {
  std::string out(file);
  if (finding.line > 0) {
    out += ":" + std::to_string(finding.line);
    if (finding.column > 0) out += ":" + std::to_string(finding.column);
  }
  out += finding.level == SettingFindingLevel::kError ? ": error: " : ": warning: ";
  return out + finding.text;
}

// Lines and columns start at 1; the offset is clamped to the text, and a UTF-8 character advances
// the column once, so a two-byte character moves it by 1.
void LineAndColumnOf(std::string_view text, size_t offset, int* line, int* column) {
  *line = 1;
  *column = 1;
  offset = std::min(offset, text.size());
  for (size_t i = 0; i < offset; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++*line;
      *column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++*column;  // continuation bytes belong to the character before them
    }
  }
}

}  // namespace tolvan
