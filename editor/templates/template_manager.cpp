/*
 * Builds the template catalogue in one document: Load walks Template/<rule type>/ for the two rule
 * types, MergeCategory adds a category node for each folder whose Category.xml loads and has a
 * name, and MergeTemplate adds a rule node to that category's template list for each sub-folder
 * with a named Template.xml. catalogue_ owns every node, and categories_ is an accessor on its
 * category list made in the constructor, which works because catalogue_ is declared before
 * categories_. Templates are sorted per category as each is merged, and categories once after the
 * whole scan.
 */
#include "editor/templates/template_manager.h"

#include <mutex>
#include <vector>

#include "common/rule_manager_base.h"
#include "common/setting_layout.h"
#include "common/workspace_file_load.h"
#include "editor/templates/template_folders.h"
#include "editor/templates/template_sorts.h"
#include "platform/folders.h"

namespace tolvan {

namespace {

// Loads `file` into a fresh document; false when it is no regular file or cannot be read
// as a document.
bool LoadDocument(CWorkspace& document, const std::string& file) {
  if (!IsRegularFile(file)) return false;
  return LoadWorkspaceFile(document, file).failure == FileLoadFailure::kNone;
}

// `relative_folder` + `file`, or "" when there is no file.
std::string RelativePath(const std::string& relative_folder, const std::string& file) {
  // An absent file leaves the path key empty rather than naming the bare folder; e.g.
  // "LeakGuard/office/word/" with "word.svg" gives "LeakGuard/office/word/word.svg".
  return file.empty() ? std::string() : relative_folder + file;
}

}  // namespace

// A given folder gets a trailing slash so "Template/" can be appended directly; an empty one falls
// back to the running program's folder.
CProtectRuleTemplateManager::CProtectRuleTemplateManager(std::string program_folder)
    : program_folder_(program_folder.empty()
                          ? platform::ProgramFolder()
                          : platform::WithTrailingSlash(std::move(program_folder))),
      categories_(catalogue_.GetAccess({}), kCatalogueCategoryList) {}

int CProtectRuleTemplateManager::Load() {
  if (loaded_) return 0;
  // Set before scanning, so every later call returns at once, even when this scan found nothing.
  loaded_ = true;
  if (program_folder_.empty()) return 0;  // no program folder: an empty catalogue
  std::string root = program_folder_ + std::string(kTemplateFolder);
  for (std::string_view rule_type : {layout::kRuleTypeLeakGuard, layout::kRuleTypeSystemGuard}) {
    std::string type_folder = root + std::string(rule_type) + "/";
    for (const std::string& name : ListSubfolders(type_folder)) {
      MergeCategory(type_folder + name, rule_type);
    }
  }
  // Sorted only after every category is merged, so the indexes FindCategory returns and
  // GetTemplateList takes refer to this sorted order.
  categories_.Sort(CWorkspaceListAccessCategorySort());
  return 0;
}

void CProtectRuleTemplateManager::MergeCategory(const std::string& folder_name,
                                                std::string_view rule_type) {
  std::string folder = platform::WithTrailingSlash(folder_name);
  CWorkspace loaded("");
  // A folder without a loadable Category.xml is dropped together with all its template folders.
  if (!LoadDocument(loaded, folder + std::string(kCategoryFileName))) return;
  CCategoryInfo source(loaded.GetAccess(kCategoryNode));
  // Rules name their category; one without a name could never be told apart.
  if (source.GetName().empty()) return;
  CCategoryInfo category(categories_.AddItem());
  category.CopyFrom(source);
  category.SetString(kCategoryRuleType, rule_type);
  // A category file may carry a list of its own under the catalogue's name for templates;
  // only merged templates belong there.
  category.DeleteChild(kCategoryTemplateList);
  for (const std::string& name : ListSubfolders(folder)) MergeTemplate(folder + name, category);
  category.GetTemplateList().Sort(CWorkspaceListAccessProtectRuleSort());
}

void CProtectRuleTemplateManager::MergeTemplate(const std::string& folder_name,
                                                const CCategoryInfo& category) {
  std::string category_name = category.GetName();
  // Read once from the merged category; a category file without ViewRank yields the default (5 for
  // Media in the tests).
  int category_rank = category.GetViewRank();
  std::string folder = platform::WithTrailingSlash(folder_name);
  CWorkspace loaded("");
  if (!LoadDocument(loaded, folder + std::string(kTemplateFileName))) return;
  CProtectRule source(loaded.GetAccess(kTemplateNode));
  std::string name = GetRuleText(source, layout::kName);
  if (name.empty()) return;

  CProtectRule added(category.GetTemplateList().AddItem());
  added.CopyFrom(source);
  // folder always starts with program_folder_ + "Template/", so stripping both from
  // "<program>/Template/LeakGuard/office/word/" leaves "LeakGuard/office/word/".
  std::string relative_folder = folder.substr(program_folder_.size() + kTemplateFolder.size());
  // These keys are written over whatever the file held, so a template cannot claim another
  // category or rule type.
  SetRuleText(added, layout::kCategory, category_name);
  SetRuleInt(added, layout::kCategoryViewRank, category_rank);
  SetRuleText(added, layout::kRuleType, category.GetRuleType());
  // Writing the rank back stores it as a real key, so a template without ViewRank carries the
  // default (5 for Photo and Hosts in the tests).
  SetRuleInt(added, layout::kViewRank, GetRuleInt(added, layout::kViewRank));
  SetRuleText(added, layout::kTemplateName, name);
  SetRuleText(added, layout::kIconPath,
              RelativePath(relative_folder, GetRuleText(added, layout::kIconFile)));
  SetRuleText(added, layout::kPluginPath,
              RelativePath(relative_folder, GetRuleText(added, layout::kPluginFile)));
}

CWorkspaceListAccess CProtectRuleTemplateManager::GetTemplateList(int index) const {
  return CCategoryInfo(categories_.GetItem(index)).GetTemplateList();
}

int CProtectRuleTemplateManager::FindCategory(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> hold(catalogue_.Mutex());
  int count = categories_.GetChildCount();
  for (int i = 0; i < count; ++i) {
    if (CCategoryInfo(categories_.GetItem(i)).GetName() == name) return i;
  }
  return -1;
}

int CProtectRuleTemplateManager::GetCategory(std::string_view name, CCategoryInfo& category) const {
  int index = FindCategory(name);
  if (index < 0) return -1;
  category = CCategoryInfo(categories_.GetItem(index));
  return 0;
}

int CProtectRuleTemplateManager::GetTemplate(std::string_view name, CProtectRule& rule) const {
  std::lock_guard<std::recursive_mutex> hold(catalogue_.Mutex());
  int count = categories_.GetChildCount();
  for (int i = 0; i < count; ++i) {
    CWorkspaceListAccess templates = GetTemplateList(i);
    // Categories are searched in sorted order, so a template name present in two categories
    // resolves to the one in the category sorted first.
    int found = FindRuleByText(templates, layout::kName, name);
    if (found >= 0) {
      rule = CProtectRule(templates.GetItem(found));
      return 0;
    }
  }
  return -1;
}

}  // namespace tolvan
