// The main window's placement kept between runs: the values of the "WindowStat" group
// (left, top, right, bottom, maxLeft, maxTop, minLeft, minTop, Zoomed, Saved) and the rule
// that decides, at start, whether they are used: only once saved, and only when the
// rectangle lies at least partly on the primary screen; otherwise the system places the
// window. Plain logic; PlacementStore is where the values live (QSettings in the program).
#pragma once

#include <string_view>

namespace tolvan::shell {

inline constexpr std::string_view kPlacementGroup = "WindowStat";

struct WindowPlacement {
  int left = 10, top = 10, right = 600, bottom = 400;
  int max_left = 0, max_top = 0;
  int min_left = 0, min_top = 0;
  int zoomed = 0;
  int saved = 0;
};

class PlacementStore {
 public:
  virtual ~PlacementStore() = default;
  // The integer value `name` of the group, `fallback` when missing or not a number.
  virtual int ReadInt(std::string_view name, int fallback) = 0;
  virtual void WriteInt(std::string_view name, int value) = 0;
};

WindowPlacement ReadPlacement(PlacementStore& store);
// Writes every value, and Saved = 1.
void WritePlacement(PlacementStore& store, const WindowPlacement& placement);

enum class PlacementUse { kSystemDefault, kNormal, kMaximized };
// What the window does at start with `placement` on a primary screen of this size.
PlacementUse DecidePlacement(const WindowPlacement& placement, int screen_width, int screen_height);

// The normal-position rectangle the window takes from a placement that DecidePlacement
// accepted. A side longer than the screen's (a hand-edited or damaged profile can hold
// any number) becomes the screen's, from the screen's edge, so the window never asks for
// billions of pixels and stays partly visible; the sums never overflow.
struct PlacementRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PlacementRect NormalRect(const WindowPlacement& placement, int screen_width, int screen_height);

}  // namespace tolvan::shell
