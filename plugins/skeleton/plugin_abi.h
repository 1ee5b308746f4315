// The boundary between the editor and a rule plug-in: the seven entry points a plug-in
// shared object exports under their plain C names, their signatures, and the result codes.
//
// Documents cross as BSTRs of libTolvanBstr.so holding the XML text of one settings
// document. Ownership:
//  - a read-only BSTR argument stays the caller's; the plug-in copies what it needs;
//  - an in-and-out argument (BSTR*) is handed over on entry: the plug-in frees it before it
//    returns, whatever the result; with result 0 it stores a new string there, which then
//    belongs to the caller; after any other result the caller neither reads nor frees it;
//  - GetLastErrorInfo returns a new string owned by the caller, never null (an empty text
//    is an empty string).
// The parent window handle of ExecPluginUI is the editor's QWidget*, or null.
#pragma once

#include <string_view>

#include "plugins/skeleton/bstr/bstr.h"

namespace tolvan::plugin {

// Result codes of the entry points.
inline constexpr int kResultSuccess = 0;
inline constexpr int kResultCancelled = -100;      // the user cancelled ExecPluginUI
inline constexpr int kResultNotImplemented = -1000;  // the step is not the plug-in's
inline constexpr int kResultFailure = -1;          // InitPlugin failure, own failure
// Any other value is a failure whose text GetLastErrorInfo gives.

using InitPluginFn = int (*)(BSTR environment);
using ClosePluginFn = void (*)();
using PreClearOldRuleFn = int (*)(BSTR* old_rule, BSTR template_rule);
using InitRuleFn = int (*)(BSTR* rule, BSTR template_rule, int new_rule);
using ExecPluginUIFn = int (*)(void* parent_window, BSTR* rule, int new_rule);
using BuildRuleFn = int (*)(BSTR* rule, int new_rule);
using GetLastErrorInfoFn = BSTR (*)();

inline constexpr const char* kInitPluginName = "InitPlugin";
inline constexpr const char* kClosePluginName = "ClosePlugin";
inline constexpr const char* kPreClearOldRuleName = "PreClearOldRule";
inline constexpr const char* kInitRuleName = "InitRule";
inline constexpr const char* kExecPluginUIName = "ExecPluginUI";
inline constexpr const char* kBuildRuleName = "BuildRule";
inline constexpr const char* kGetLastErrorInfoName = "GetLastErrorInfo";

// Node names of the documents.
inline constexpr std::string_view kEnvironmentNode = "Environment";
inline constexpr std::string_view kSettingRootPathKey = "SettingRootPath";
inline constexpr std::string_view kApplicationRootPathKey = "ApplicationRootPath";
inline constexpr std::string_view kProtectRuleNode = "ProtectRule";

}  // namespace tolvan::plugin
