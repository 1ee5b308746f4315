/*
 * Supplies the file-specific hooks of the shared judge sequence: a program that opens its own
 * image path is let through, and AcceptByOption passes the files a rule marks harmless.
 * AcceptByOption tries the checks on name and extension first and only then calls Examine. Examine
 * answers from the path's shape or the request's flags when it can, and otherwise asks the file
 * fact source, through a buffer that is reused across calls.
 */
#include "service/scanner/access_file_judge.h"

#include "service/scanner/path_text.h"

namespace tolvan {

bool CScannerAccessFileJudge::IsSelfAccess(const CScannerProcessInfo& process,
                                           std::string_view target_path,
                                           const CScannerAccessCheckRequest&) {
  // The match ignores case, and the request is not consulted.
  return EqualNoCase(process.image_path(), target_path);
}

bool CScannerAccessFileJudge::AcceptByOption(const JudgeRule& rule,
                                             std::string_view target_path,
                                             const CScannerAccessCheckRequest& request) {
  // The name and extension checks come before Examine, so these options never cause a disk lookup.
  if (rule.accept_desktop_file && EqualNoCase(FileNameOf(target_path), "Desktop.ini"))
    return true;
  std::string_view extension = ExtensionOf(target_path);
  if (rule.accept_manifest_file && EqualNoCase(extension, "Manifest")) return true;
  if (rule.accept_shortcut_file && EqualNoCase(extension, "lnk")) return true;

  bool is_directory = false;
  bool exists = false;
  // Examine sets both outputs on every path, so the false defaults above are always overwritten.
  Examine(target_path, request.message().access_flags, &is_directory, &exists);
  if (rule.accept_directory && is_directory) return true;
  // Any other existence setting adds nothing here.
  if (rule.existence == ExistenceCheck::kAcceptIfExist && exists) return true;
  if (rule.existence == ExistenceCheck::kAcceptIfNotExist && !exists) return true;
  return false;
}

void CScannerAccessFileJudge::Examine(std::string_view path, uint32_t access_flags,
                                      bool* is_directory, bool* exists) {
  // A root-shaped path counts as an existing folder without a lookup.
  if (IsRootShape(path)) {
    *is_directory = true;
    *exists = true;
    return;
  }
  // When the intercepted open created the file, it counts as absent, so kAcceptIfNotExist passes
  // the creation.
  if ((access_flags & AccessCreated) != 0) {
    *is_directory = false;
    *exists = false;
    return;
  }
  path_buffer_.assign(path);
  // Any state other than kAbsent counts as existing, but only kPresent with the directory flag
  // counts as a folder; an unexaminable path is therefore an existing file.
  platform::FileFacts facts = files_->Examine(path_buffer_);
  *exists = facts.existence != platform::FileExistence::kAbsent;
  *is_directory = facts.existence == platform::FileExistence::kPresent && facts.is_directory;
}

}  // namespace tolvan
