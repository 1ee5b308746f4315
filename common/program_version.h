// The version of the whole system, one text for every program (TolvanService, TolvanFilter,
// TolvanCtl, …), taken from the build's project version through a generated header, so no
// program can print a version of its own.
#pragma once

#include <string>
#include <string_view>

#include "tolvan/version.h"

namespace tolvan {

inline constexpr std::string_view kTolvanVersion = TOLVAN_VERSION;

// "NAME VERSION" (and the detail in parentheses when given), the line --version prints.
std::string VersionLine(std::string_view program, std::string_view detail = {});

// When the arguments are exactly "--version": prints VersionLine to standard output and
// returns true (the caller then exits 0).
bool PrintVersionIfAsked(int argc, char** argv, std::string_view program,
                         std::string_view detail = {});

}  // namespace tolvan
