#include "editor/pages/template_icon.h"

#include <QFileInfo>

namespace tolvan::pages {

QString TemplateIconFile(const QString& template_folder, std::string_view icon_path) {
  // Only a file inside the template folder is read: a path that climbs out is no icon of
  // a template.
  if (icon_path.empty() || icon_path.find("..") != std::string_view::npos) return {};
  QString file = template_folder +
                 QString::fromUtf8(icon_path.data(), static_cast<qsizetype>(icon_path.size()));
  file.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QFileInfo(file).isFile() ? file : QString();
}

}  // namespace tolvan::pages
