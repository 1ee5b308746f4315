// The command-line switch of the editor program: from the first '/' of the line to its
// end or, when the line holds no '/', from its first '-' to its end, compared as a whole
// and without regard to case with "/Install" and "/Uninstall". Anything else starts the
// editor. The line is the program's arguments after its own name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

enum class InstallerSwitch { kNone, kInstall, kUninstall };

InstallerSwitch ParseInstallerSwitch(std::string_view command_line);

// argv[1..] joined by single spaces.
std::string JoinArguments(int argc, const char* const* argv);

// The editor's main calls this before any window exists: the exit code of the install
// or uninstall the line asks for, or nullopt when it asks for neither (start the editor).
std::optional<int> RunInstallerSwitch(std::string_view command_line);

}  // namespace tolvan
