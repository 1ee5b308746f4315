/*
 * Returns six fixed paths of the Firefox, Firefox ESR and Chromium programs as Debian lays them
 * out.
 */
#include "plugins/favorites/brinmoor_plugin.h"

namespace tolvan::brinmoor {

std::vector<std::string> DebianBrowserPrograms() {
  return {"/usr/bin/firefox",   "/usr/bin/firefox-esr",        "/usr/lib/firefox/firefox",
          "/usr/lib/firefox-esr/firefox-esr", "/usr/bin/chromium", "/usr/lib/chromium/chromium"};
}

}  // namespace tolvan::brinmoor
