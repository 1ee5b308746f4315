// Where the icon of a rule or a template lives: the program folder's "Template/" followed
// by EditInfo::Description::IconPath. One answer for the rule list and the template picker,
// so both refuse the same paths and read the same files.
#pragma once

#include <QString>
#include <string_view>

namespace tolvan::pages {

// The icon file of `icon_path` under `template_folder` (ending in '/'), or empty when
// there is none: an empty path, a path that climbs out with "..", or no regular file
// there. A '\' in the path counts as a separator, as written by a Windows-form setting.
QString TemplateIconFile(const QString& template_folder, std::string_view icon_path);

}  // namespace tolvan::pages
