// Feeds arbitrary bytes to the readers of the desktop's registration files, as a user's
// home could hold them: a .desktop entry, an Exec line, a globs2 database (then asked for
// an extension cut from the same bytes) and a mimeapps.list. None may crash or hang, and
// an Exec line that splits must give words without the field codes it held alone
// ("%%F" is the text %F, not a field code).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/desktop_entry.h"
#include "platform/mime_apps_list.h"
#include "platform/mime_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tolvan::platform::ParseDesktopEntry(text);
  if (auto words = tolvan::platform::SplitExecLine(text)) {
    for (const std::string& word : *words) {
      if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
        // Only a quoted word or "%%" may leave a field code's letters.
        if (text.find('"') == std::string_view::npos &&
            text.find("%%") == std::string_view::npos) {
          std::abort();
        }
      }
    }
    tolvan::platform::ExecProgramWord(*words);
  }
  tolvan::platform::ParseMimeAppsList(text);
  tolvan::platform::MimeDatabase mime;
  mime.AddGlobs2(text);
  mime.AddSubclasses(text);
  mime.AddAliases(text);
  std::string_view extension = text.substr(0, text.find('\n')).substr(0, 64);
  for (const std::string& type : mime.TypesForExtension(extension)) mime.WithParents(type);
  return 0;
}
