// The last-resort error report of the worker threads: "FatalError.log" in the program
// folder, holding one line "<thread class> : <message>" about the latest exception that
// ended a worker. Each report replaces the previous file as a whole. Reports from several
// threads are serialised, and the name is replaced rather than opened, so a symbolic link
// planted in the program folder cannot redirect the write.
#pragma once

#include <string>

namespace tolvan {

inline constexpr const char* kFatalErrorLogName = "FatalError.log";

// Folder that receives the file (with a trailing '/'): the program folder unless
// SetFatalErrorFolder named another one.
std::string FatalErrorFolder();
std::string FatalErrorLogPath();

// Replaces the program folder by `folder` for every later report (tests, tools); an empty
// text restores the program folder.
void SetFatalErrorFolder(const std::string& folder);

// Writes "<type_name> : <message>\n" as the whole file. 0 on success; -1 when the file
// cannot be opened or written (callers at a thread's boundary ignore it: there is nobody
// left to tell).
int WriteFatalError(const std::string& type_name, const std::string& message);

}  // namespace tolvan
