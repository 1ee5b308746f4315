// "マニュアルの表示" (F1): the manual is Manual/index.html in the program folder, built from
// docs/ at build time, and is opened with xdg-open. What to say when it is missing or
// cannot be opened is decided here; the launcher is given (tests record, the window runs
// xdg-open).
#pragma once

#include <functional>
#include <string>

namespace tolvan::shell {

std::string ManualPath(const std::string& program_folder);

// Opens the manual with `launch` (true when the opener started). Empty, or the text to
// show under "マニュアルの表示".
std::string OpenManual(const std::string& program_folder,
                       const std::function<bool(const std::string& path)>& launch);

// Starts xdg-open on `path`, detached.
bool LaunchWithXdgOpen(const std::string& path);

}  // namespace tolvan::shell
