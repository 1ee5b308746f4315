/*
 * Gathers the distinct file name extensions found below protected folders. Scan strips every '*'
 * from the path, accepts only absolute ones, adds a trailing slash and hands a Visitor to the
 * FolderWalk member. The walk asks KeepGoing whether to go on, reports each folder, which becomes
 * the progress detail, and reports each file name. The walk and the folded set are members, so
 * they carry over from one Scan to the next.
 */
#include "editor/builder/folder_extension_find.h"

#include "editor/builder/builder_texts.h"

namespace tolvan::builder {

class CFolderExtensionFind::Visitor : public platform::FolderWalkVisitor {
 public:
  explicit Visitor(CFolderExtensionFind& find) : find_(find) {}

  bool KeepGoing() override { return !find_.cancel_.IsSet(); }

  void EnterFolder(const std::string& path) override {
    detail_.assign(kDetailSearching);
    detail_ += path;
    find_.progress_.SetDetail(detail_);
  }

  void File(std::string_view name) override {
    std::string_view extension = ExtensionOf(name);
    if (extension.empty()) return;
    folded_.assign(extension);
    // Only ASCII letters are folded, so "Doc" and "DOC" both become "doc", and extensions_ keeps
    // the first spelling seen.
    for (char& c : folded_) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (find_.folded_.insert(folded_).second) find_.extensions_.emplace_back(extension);
  }

 private:
  CFolderExtensionFind& find_;
  std::string detail_;
  std::string folded_;
};

std::string_view CFolderExtensionFind::ExtensionOf(std::string_view file_name) {
  // "dir/a.tar.gz" gives "gz" and ".bashrc" gives "bashrc". "name." gives an empty extension,
  // which File ignores.
  size_t slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  size_t dot = file_name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
}

void CFolderExtensionFind::Scan(std::string_view protect_path) {
  std::string path;
  path.reserve(protect_path.size() + 1);
  for (char c : protect_path) {
    if (c != '*') path.push_back(c);
  }
  // Only absolute folders: a relative one would scan wherever the editor happens to run.
  if (cancel_.IsSet() || path.empty() || path.front() != '/') return;
  if (path.back() != '/') path.push_back('/');
  Visitor visitor(*this);
  walk_.Walk(path, visitor);
}

}  // namespace tolvan::builder
