#include "editor/shell/window_placement.h"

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
  for (const Field& field : kFields) placement.*field.member = store.ReadInt(field.name, placement.*field.member);
  placement.saved = store.ReadInt("Saved", 0);
  return placement;
}

void WritePlacement(PlacementStore& store, const WindowPlacement& placement) {
  for (const Field& field : kFields) store.WriteInt(field.name, placement.*field.member);
  store.WriteInt("Saved", 1);
}

PlacementUse DecidePlacement(const WindowPlacement& p, int screen_width, int screen_height) {
  if (p.saved == 0) return PlacementUse::kSystemDefault;
  // An empty or inverted rectangle (a hand-edited profile) is no placement at all.
  if (p.right <= p.left || p.bottom <= p.top) return PlacementUse::kSystemDefault;
  bool on_screen = p.left <= screen_width && p.right >= 0 && p.top <= screen_height && p.bottom >= 0;
  if (!on_screen) return PlacementUse::kSystemDefault;
  return p.zoomed == 1 ? PlacementUse::kMaximized : PlacementUse::kNormal;
}

}  // namespace tolvan::shell
