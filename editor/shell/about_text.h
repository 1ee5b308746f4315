// The text of the About box: the version of each of the system's programs found in the
// program folder (one version for the whole system, from the build; "不明" for a program
// that is not there), then the data-protection and system-protection templates found under
// Template/ with their time stamps, and the plug-ins beside them with their versions.
#pragma once

#include <string>

namespace tolvan::shell {

// `program_folder` ends with '/'. Lines end with "\r\n" as the box's text always did.
std::string AboutText(const std::string& program_folder);

}  // namespace tolvan::shell
