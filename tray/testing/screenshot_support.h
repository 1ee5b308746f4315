// What every screenshot test shares besides the font (offscreen_app.h): saving a grabbed
// widget as a PNG under docs/images/ with a check that it reads back.
#pragma once

#include <string>

class QPixmap;

namespace tolvan::testing {

// Saves `picture` as `folder` + `name` (the folder is made). "" on success, else what went
// wrong: an empty picture, a file that cannot be written or reads back with another size.
std::string SaveScreenshot(const QPixmap& picture, const std::string& folder,
                           const std::string& name);

}  // namespace tolvan::testing
