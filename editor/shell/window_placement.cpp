/*
 * Reads, writes and judges the main window's saved placement. A table of key names and pointers to
 * members lets reading and writing walk the same fields, while Saved is handled on its own.
 * DecidePlacement turns a read placement into system default, normal or maximized. NormalRect then
 * fits each side of the rectangle to the screen, computing in 64 bits so extreme values cannot
 * overflow.
 */
#include "editor/shell/window_placement.h"

#include <cstdint>

namespace tolvan::shell {

namespace {

struct Field {
  std::string_view name;
  int WindowPlacement::*member;
};
constexpr Field kFields[] = {
    {"left", &WindowPlacement::left},         {"top", &WindowPlacement::top},
    {"right", &WindowPlacement::right},       {"bottom", &WindowPlacement::bottom},
    {"maxLeft", &WindowPlacement::max_left},  {"maxTop", &WindowPlacement::max_top},
    {"minLeft", &WindowPlacement::min_left},  {"minTop", &WindowPlacement::min_top},
    {"Zoomed", &WindowPlacement::zoomed},
};

}  // namespace

WindowPlacement ReadPlacement(PlacementStore& store) {
  WindowPlacement placement;
  // Each field's default value is its fallback, so missing keys keep WindowPlacement's defaults
  // (10, 10, 600, 400 ...).
  for (const Field& field : kFields) placement.*field.member = store.ReadInt(field.name, placement.*field.member);
  placement.saved = store.ReadInt("Saved", 0);
  return placement;
}

void WritePlacement(PlacementStore& store, const WindowPlacement& placement) {
  for (const Field& field : kFields) store.WriteInt(field.name, placement.*field.member);
  // Saved is always written as 1, whatever placement.saved holds, so the next read passes
  // DecidePlacement's first check.
  store.WriteInt("Saved", 1);
}

PlacementUse DecidePlacement(const WindowPlacement& p, int screen_width, int screen_height) {
  if (p.saved == 0) return PlacementUse::kSystemDefault;
  // An empty or inverted rectangle (a hand-edited profile) is no placement at all.
  if (p.right <= p.left || p.bottom <= p.top) return PlacementUse::kSystemDefault;
  // The comparisons are inclusive: on a 1280-wide screen a left edge of 1280 still counts as on
  // screen, while 1281 does not. It only compares, so it cannot overflow.
  bool on_screen = p.left <= screen_width && p.right >= 0 && p.top <= screen_height && p.bottom >= 0;
  if (!on_screen) return PlacementUse::kSystemDefault;
  // Only exactly 1 maximizes; any other value, 2 for example, gives a normal window.
  return p.zoomed == 1 ? PlacementUse::kMaximized : PlacementUse::kNormal;
}

namespace {

// One side: from `low` to `high`, within a screen side of `room` pixels.
void FitSide(int low, int high, int room, int& start, int& length) {
  // Computed in 64 bits: from INT_MIN to INT_MAX the span is 2^32 - 1, which does not fit in int.
  int64_t span = static_cast<int64_t>(high) - low;
  // A non-positive room or span becomes 1, so width and height are never below 1; for 5..5 the
  // result is start 5, length 1.
  if (room <= 0) room = 1;
  if (span <= 0) span = 1;
  // For 1000..2281 on a 1280-wide screen the span of 1281 exceeds the room, so the result is start
  // 0, length 1280.
  if (span > room) {
    start = 0;
    length = room;
  } else {
    start = low;
    length = static_cast<int>(span);
  }
}

}  // namespace

PlacementRect NormalRect(const WindowPlacement& p, int screen_width, int screen_height) {
  PlacementRect rect;
  FitSide(p.left, p.right, screen_width, rect.x, rect.width);
  FitSide(p.top, p.bottom, screen_height, rect.y, rect.height);
  return rect;
}

}  // namespace tolvan::shell
