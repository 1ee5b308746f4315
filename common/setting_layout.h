// The layout of the setting document (Setting.xml): every node and key name, every value
// text the programs compare, and the default each reader applies to a missing key. Written
// once here; the rule accessors, the service, the tray and the editor all use these.
//
// A rule key is named by the half of the rule it lives in (the item itself, EditInfo or
// ProtectInfo) and its path below that node ("AccessType::ReadAccess"). Integers are stored
// as decimal text; "on" means any value that reads as a non-zero integer.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan::layout {

// ---- The document --------------------------------------------------------------------

inline constexpr std::string_view kSettingNode = "Setting";
// The file the document is stored in, in the setting folder.
inline constexpr std::string_view kSettingFileName = "Setting.xml";
// Local time of the last change.
inline constexpr std::string_view kLastUpdateKey = "LastUpdate";
inline constexpr const char* kLastUpdateFormat = "%Y/%m/%d %H:%M:%S";
// List of rules (items ProtectRule_0000, …; item order is rule order).
inline constexpr std::string_view kProtectRuleList = "ProtectRule";
// String lists of full program paths: the blacklist and the exclusion list.
inline constexpr std::string_view kBlockProgramList = "BlockProgramList";
inline constexpr std::string_view kExclusionProgramList = "ExclusionProgramList";
// String list of paths the editor's global exclusion dialog keeps.
inline constexpr std::string_view kSettingExclusionPathList = "ExclusionPathList";
inline constexpr std::string_view kGlobalOptionNode = "GlobalOption";

// A key below Setting::GlobalOption::.
struct GlobalIntKey {
  std::string_view name;
  int32_t default_value;
};
// Non-zero: the filter refuses to unload, the rules' own UnloadProtect switches take
// effect, and the service does not accept a stop.
inline constexpr GlobalIntKey kGlobalUnloadProtect{"UnloadProtect", 0};

// ---- One rule ------------------------------------------------------------------------

inline constexpr std::string_view kEditInfoNode = "EditInfo";
inline constexpr std::string_view kProtectInfoNode = "ProtectInfo";

// Where a rule key lives: the rule's item node, or one of its two halves.
enum class RuleHalf { kItem, kEditInfo, kProtectInfo };

struct RuleTextKey {
  RuleHalf half;
  std::string_view path;  // below the half's node; may hold "::"
  std::string_view default_value;
};

struct RuleIntKey {
  RuleHalf half;
  std::string_view path;
  int32_t default_value;
};

// A string list of a rule: node `name` below the half, elements name_0000, name_0001, …
struct RuleListKey {
  RuleHalf half;
  std::string_view name;
};

// Option groups (child nodes of the halves).
inline constexpr std::string_view kDescriptionNode = "Description";
inline constexpr std::string_view kEditOptionNode = "EditOption";
inline constexpr std::string_view kPluginNode = "Plugin";
inline constexpr std::string_view kAccessTypeNode = "AccessType";
inline constexpr std::string_view kProtectOptionNode = "ProtectOption";
inline constexpr std::string_view kProgramOptionNode = "ProgramOption";
inline constexpr std::string_view kFileOptionNode = "FileOption";
inline constexpr std::string_view kRegistryOptionNode = "RegistryOption";

// Values of EditInfo::RuleType.
inline constexpr std::string_view kRuleTypeLeakGuard = "LeakGuard";      // data protection
inline constexpr std::string_view kRuleTypeSystemGuard = "SystemGuard";  // system protection
// Values of ProtectInfo::EventType; any other text counts as file access.
inline constexpr std::string_view kEventTypeFileAccess = "FileAccess";
inline constexpr std::string_view kEventTypeRegistryAccess = "RegistryAccess";
// Values of ProtectInfo::ProtectOption::ExistenceCheck; any other text counts as no check.
inline constexpr std::string_view kExistenceNoCheck = "NoCheck";
inline constexpr std::string_view kExistenceAcceptIfExist = "AcceptIfExist";
inline constexpr std::string_view kExistenceAcceptIfNotExist = "AcceptIfNotExist";

using enum RuleHalf;

// Identifier of the rule (exact, case-sensitive); copied from the template's name.
inline constexpr RuleTextKey kName{kItem, "Name", ""};

// EditInfo: read by the editor and the tray.
inline constexpr RuleTextKey kRuleType{kEditInfo, "RuleType", kRuleTypeLeakGuard};
inline constexpr RuleTextKey kCategory{kEditInfo, "Category", ""};
inline constexpr RuleTextKey kTitle{kEditInfo, "Description::Title", ""};  // display name
inline constexpr RuleTextKey kInfo{kEditInfo, "Description::Info", ""};
inline constexpr RuleTextKey kTemplateName{kEditInfo, "Description::TemplateName", ""};
// Icon file name as a template names it, relative to its own folder.
inline constexpr RuleTextKey kIconFile{kEditInfo, "Description::IconFile", ""};
// Icon file, relative to the template folder.
inline constexpr RuleTextKey kIconPath{kEditInfo, "Description::IconPath", ""};
// Editing hints copied from the template.
inline constexpr RuleIntKey kViewRank{kEditInfo, "EditOption::ViewRank", 5};
inline constexpr RuleIntKey kCategoryViewRank{kEditInfo, "EditOption::CategoryViewRank", 5};
inline constexpr RuleIntKey kMultiItem{kEditInfo, "EditOption::MultiItem", 0};
inline constexpr RuleIntKey kExpandProtectPathList{kEditInfo, "EditOption::ExpandProtectPathList", 1};
inline constexpr RuleIntKey kExpandAcceptProgramList{kEditInfo,
                                                     "EditOption::ExpandAcceptProgramList", 1};
inline constexpr RuleIntKey kExpandExclusionList{kEditInfo, "EditOption::ExpandExclusionList", 1};
inline constexpr RuleIntKey kAutoAcceptProgramSetupByProtectPath{
    kEditInfo, "EditOption::AutoAcceptProgramSetupByProtectPath", 0};
inline constexpr RuleIntKey kAutoAcceptProgramSetupByProtectExtension{
    kEditInfo, "EditOption::AutoAcceptProgramSetupByProtectExtension", 0};
// The rule plug-in: file name relative to the template folder, its signature, and the
// relative template folder followed by the file name.
inline constexpr RuleTextKey kPluginFile{kEditInfo, "Plugin::PluginFile", ""};
inline constexpr RuleTextKey kPluginFileSign{kEditInfo, "Plugin::PluginFileSign", ""};
inline constexpr RuleTextKey kPluginPath{kEditInfo, "Plugin::PluginPath", ""};

// ProtectInfo: read by the service's judges.
inline constexpr RuleTextKey kEventType{kProtectInfo, "EventType", kEventTypeFileAccess};
// Protected paths (folders or registry keys; "*" and "?" patterns) and file-name patterns.
inline constexpr RuleListKey kProtectPathList{kProtectInfo, "ProtectPathList"};
inline constexpr RuleListKey kProtectFileList{kProtectInfo, "ProtectFileList"};
inline constexpr RuleListKey kExclusionPathList{kProtectInfo, "ExclusionPathList"};
inline constexpr RuleListKey kExclusionFileList{kProtectInfo, "ExclusionFileList"};
// Programs allowed without asking (unique, compared ignoring case).
inline constexpr RuleListKey kAcceptProgramList{kProtectInfo, "AcceptProgramList"};
// Which accesses concern the rule: reading (and so every access), writing, executing.
inline constexpr RuleIntKey kReadAccess{kProtectInfo, "AccessType::ReadAccess", 1};
inline constexpr RuleIntKey kWriteAccess{kProtectInfo, "AccessType::WriteAccess", 0};
inline constexpr RuleIntKey kExecuteAccess{kProtectInfo, "AccessType::ExecuteAccess", 0};
// Zero: before any user interface has connected, an access to be asked about is allowed.
inline constexpr RuleIntKey kBootTimeProtect{kProtectInfo, "ProtectOption::BootTimeProtect", 0};
inline constexpr RuleIntKey kUnloadProtect{kProtectInfo, "ProtectOption::UnloadProtect", 0};
// Non-zero: an access nothing decides is put to the user; zero: it is blocked.
inline constexpr RuleIntKey kRuntimeRuleUpdate{kProtectInfo, "ProtectOption::RuntimeRuleUpdate",
                                               1};
inline constexpr RuleTextKey kExistenceCheck{kProtectInfo, "ProtectOption::ExistenceCheck",
                                             kExistenceNoCheck};
inline constexpr RuleIntKey kAcceptIfNoUI{kProtectInfo, "ProgramOption::AcceptIfNoUI", 1};
inline constexpr RuleIntKey kAcceptExclusionProgram{kProtectInfo,
                                                    "ProgramOption::AcceptExclusionProgram", 1};
inline constexpr RuleIntKey kAcceptService{kProtectInfo, "ProgramOption::AcceptService", 1};
inline constexpr RuleIntKey kAcceptExplorer{kProtectInfo, "ProgramOption::AcceptExplorer", 1};
inline constexpr RuleIntKey kAcceptDirectory{kProtectInfo, "FileOption::AcceptDirectory", 1};
inline constexpr RuleIntKey kAcceptDesktopFile{kProtectInfo, "FileOption::AcceptDesktopFile", 1};
inline constexpr RuleIntKey kAcceptManifestFile{kProtectInfo, "FileOption::AcceptManifestFile", 1};
inline constexpr RuleIntKey kAcceptShortcutFile{kProtectInfo, "FileOption::AcceptShortcutFile", 1};
inline constexpr RuleIntKey kSwapWritingProgramPathToCallerProcessPath{
    kProtectInfo, "RegistryOption::SwapWritingProgramPathToCallerProcessPath", 0};

// Every key of a rule, in the order a complete rule is written.
inline constexpr RuleTextKey kRuleTextKeys[] = {
    kName,        kRuleType,  kCategory,      kTitle,      kInfo,      kTemplateName,
    kIconPath,    kPluginFile, kPluginFileSign, kPluginPath, kEventType, kExistenceCheck,
};
inline constexpr RuleIntKey kRuleIntKeys[] = {
    kViewRank,
    kCategoryViewRank,
    kMultiItem,
    kExpandProtectPathList,
    kExpandAcceptProgramList,
    kExpandExclusionList,
    kAutoAcceptProgramSetupByProtectPath,
    kAutoAcceptProgramSetupByProtectExtension,
    kReadAccess,
    kWriteAccess,
    kExecuteAccess,
    kBootTimeProtect,
    kUnloadProtect,
    kRuntimeRuleUpdate,
    kAcceptIfNoUI,
    kAcceptExclusionProgram,
    kAcceptService,
    kAcceptExplorer,
    kAcceptDirectory,
    kAcceptDesktopFile,
    kAcceptManifestFile,
    kAcceptShortcutFile,
    kSwapWritingProgramPathToCallerProcessPath,
};
inline constexpr RuleListKey kRuleLists[] = {
    kProtectPathList, kProtectFileList, kExclusionPathList, kExclusionFileList, kAcceptProgramList,
};

}  // namespace tolvan::layout
