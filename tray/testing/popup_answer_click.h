// Answers the alert popup on a private X display the way a person does: the pointer moved
// onto one answer of the popup's list and a real click. For the desktop end-to-end tests.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tray/popup/popup_dialog.h"
#include "tray/popup/select_list_button.h"
#include "tray/testing/virtual_display.h"

namespace tolvan::testing {

// Clicks answer `item` (0 is the top one: "今回だけアクセスを許可する") of the popup shown
// on `display`, waiting for it to come; false when no popup came or it has no place.
inline bool ClickPopupAnswer(const std::string& display, int item) {
  std::string window =
      RunOnDisplay(display, "xdotool search --sync --onlyvisible --name 'Tolvan - データ漏洩警告' | head -1");
  if (window.empty()) return false;
  window.erase(window.find_last_not_of("\n") + 1);
  std::string geometry = RunOnDisplay(display, "xdotool getwindowgeometry --shell " + window);
  // Lines of "KEY=value", the window's number first.
  auto value = [&](const std::string& key) {
    size_t at = geometry.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 2);
  };
  int x = value("X"), y = value("Y"), width = value("WIDTH"), height = value("HEIGHT");
  if (width <= 0 || height <= 0) return false;
  // The answer list sits at the bottom of the popup, above its margin.
  int list_top = y + height - popup::CPopupDialog::kMargin - popup::CSelectListButton::kItemHeight * 4 - 1;
  int click_y = list_top + popup::CSelectListButton::kItemHeight * item + popup::CSelectListButton::kItemHeight / 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the popup has come to the front
  RunOnDisplay(display, "xdotool mousemove " + std::to_string(x + width / 2) + " " + std::to_string(click_y) +
                            " click 1");
  return true;
}

}  // namespace tolvan::testing
