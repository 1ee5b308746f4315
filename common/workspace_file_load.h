// Loading a document file with a report a person can act on: a file that cannot be read
// is named with the system's reason, a malformed one with the line where the reader
// stopped and its message. The service's rule file and the editor's settings file both
// load this way, so an administrator reads the same report from either.
#pragma once

#include <string>

namespace tolvan {

class CWorkspace;

enum class FileLoadFailure {
  kNone,        // loaded
  kUnreadable,  // could not be opened or read (or was too large): the system's reason
  kMalformed,   // read, but not a document of the expected type: file and line
};

struct FileLoadResult {
  FileLoadFailure failure = FileLoadFailure::kNone;
  // "" after a success; otherwise the report, naming the file.
  std::string report;
};

// Empties `document` and loads `path` into it. On failure the document keeps what was read
// before the error.
FileLoadResult LoadWorkspaceFile(CWorkspace& document, const std::string& path);

}  // namespace tolvan
