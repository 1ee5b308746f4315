/*
 * Writes a picture as a PNG and reads the file back, returning any problem as text for the test to
 * report.
 */
#include "tray/testing/screenshot_support.h"

#include <QImage>
#include <QPixmap>
#include <filesystem>

namespace tolvan::testing {

std::string SaveScreenshot(const QPixmap& picture, const std::string& folder,
                           const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string path = folder + name;
  if (picture.isNull()) return "nothing to save for " + name;
  if (!picture.save(QString::fromStdString(path), "PNG")) return "cannot write " + path;
  // Only sizes are compared: a 400x300 picture must load back as 400x300.
  if (QImage(QString::fromStdString(path)).size() != picture.size()) {
    return path + " reads back with another size";
  }
  return "";
}

}  // namespace tolvan::testing
