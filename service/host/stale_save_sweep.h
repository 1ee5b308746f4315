// Removes what a save cut short by a crash leaves behind. A whole-file save writes
// "<file>.tmp-<pid>-<n>" beside the file and renames it over the file; a writer that died
// in between leaves its temporary file. At start-up, before anything of ours saves, every
// such file of a writer that no longer runs is removed. Nothing else is touched: only names
// of exactly that form, and only regular files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// The pid of a temporary file name "<file_name>.tmp-<pid>-<n>" (decimal digits only), or 0
// when `name` is not one.
int StaleSaveWriter(std::string_view name, std::string_view file_name);

// Removes the temporary files of `file_name` in `folder` (trailing '/') whose writer is not
// running (or is this process, which has not saved yet). Returns the removed names.
std::vector<std::string> SweepStaleSaves(const std::string& folder, std::string_view file_name);

}  // namespace tolvan
