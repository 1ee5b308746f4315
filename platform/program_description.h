// What a desktop says about a program file, standing in for a program's version resource:
// the .desktop entry that runs it (its Name as the description, its Comment as the
// developer), else the Debian package that owns the file (its short description and its
// maintainer), else nothing. And a target file's size and times, for the alert popup.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tolvan::platform {

struct ProgramDescription {
  std::string description;
  std::string developer;
  std::string icon;  // the .desktop entry's Icon (a theme name or a file), else empty
};

// `application_folders`: where .desktop entries are looked for (empty: the user's and the
// system's XDG application folders).
ProgramDescription DescribeProgram(const std::string& program_path,
                                   const std::vector<std::string>& application_folders = {});

// The .desktop entry part alone: Name (or Name[ja]) and Comment (or Comment[ja]) of the
// first entry in `folders` whose Exec runs `program_path`.
bool DescribeFromDesktopEntries(const std::string& program_path,
                                const std::vector<std::string>& folders, ProgramDescription* out);

// The Icon of the .desktop entry that runs `program_path` (a theme icon name or an icon
// file), or empty; `application_folders` as for DescribeProgram.
std::string ProgramIconName(const std::string& program_path,
                            const std::vector<std::string>& application_folders = {});

struct TargetStat {
  bool found = false;
  bool is_folder = false;
  int64_t size = 0;
  std::time_t time = 0;  // the later of last change and creation
};
TargetStat StatTarget(const std::string& path);

}  // namespace tolvan::platform
