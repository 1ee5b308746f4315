#include "common/workspace_file_load.h"

#include <algorithm>

#include "common/workspace.h"
#include "common/workspace_xml_reader.h"
#include "platform/atomic_file.h"

namespace tolvan {

namespace {

// Line (1-based) of the byte the parser stopped at. The parser counts from the first
// non-blank byte after an optional byte-order mark.
int LineOfParserPosition(const std::string& file, int position) {
  std::string bytes;
  std::string error;
  if (platform::ReadWholeFile(file, kMaxXmlDocumentBytes, &bytes, &error) != 0) return 0;
  size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' ||
                               bytes[at] == '\n' || bytes[at] == '\v' || bytes[at] == '\f')) {
    ++at;
  }
  size_t end = std::min(bytes.size(), at + static_cast<size_t>(position < 0 ? 0 : position));
  int line = 1;
  for (size_t i = 0; i < end; ++i) line += bytes[i] == '\n';
  return line;
}

}  // namespace

FileLoadResult LoadWorkspaceFile(CWorkspace& document, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(document.Mutex());
  document.Root().Clear();
  try {
    CWorkspaceXMLReader::LoadFile(document.Root(), path, document.GetType());
  } catch (const CXMLTextParserException& e) {
    if (!e.GetDetail().empty() && e.GetDetail().find(path + ", position") != 0) {
      // The file could not be read at all; the detail names it and the system's reason.
      return {FileLoadFailure::kUnreadable, e.Describe()};
    }
    return {FileLoadFailure::kMalformed,
            path + ", line " + std::to_string(LineOfParserPosition(path, e.GetPosition())) + ": " +
                e.GetMessage()};
  }
  return {};
}

}  // namespace tolvan
