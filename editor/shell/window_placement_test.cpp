/*
 * Tests the placement logic against an in-memory MapStore: the defaults on a first start, a write
 * and read that keeps every key, the on-screen rule on a 1280×1024 screen, and NormalRect's
 * clamping over the whole int range.
 */
#include "editor/shell/window_placement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvan::shell {
namespace {

class MapStore : public PlacementStore {
 public:
  // A missing key returns the fallback, as the PlacementStore contract asks.
  int ReadInt(std::string_view name, int fallback) override {
    auto it = values.find(std::string(name));
    return it == values.end() ? fallback : it->second;
  }
  void WriteInt(std::string_view name, int value) override { values[std::string(name)] = value; }
  std::map<std::string, int> values;
};

// A saved-nothing placement with this normal-position rectangle.
WindowPlacement Rectangle(int left, int top, int right, int bottom) {
  WindowPlacement p;
  p.left = left;
  p.top = top;
  p.right = right;
  p.bottom = bottom;
  return p;
}

TEST(WindowPlacementTest, DefaultsWhenNothingStored) {
  MapStore store;
  WindowPlacement p = ReadPlacement(store);
  EXPECT_EQ(p.left, 10);
  EXPECT_EQ(p.top, 10);
  EXPECT_EQ(p.right, 600);
  EXPECT_EQ(p.bottom, 400);
  EXPECT_EQ(p.saved, 0);
  EXPECT_EQ(DecidePlacement(p, 1280, 1024), PlacementUse::kSystemDefault) << "first start";
}

TEST(WindowPlacementTest, WriteThenReadKeepsEveryKey) {
  MapStore store;
  // Field order: left, top, right, bottom, max_left, max_top, min_left, min_top, zoomed, saved.
  // Saved is 0 here and still reads back as 1, because writing forces it.
  WindowPlacement p{100, 120, 900, 700, -8, -8, 3, 4, 1, 0};
  WritePlacement(store, p);
  for (const char* key : {"left", "top", "right", "bottom", "maxLeft", "maxTop", "minLeft", "minTop", "Zoomed", "Saved"}) {
    EXPECT_EQ(store.values.count(key), 1u) << key;
  }
  WindowPlacement back = ReadPlacement(store);
  EXPECT_EQ(back.left, 100);
  EXPECT_EQ(back.bottom, 700);
  EXPECT_EQ(back.max_left, -8);
  EXPECT_EQ(back.min_top, 4);
  EXPECT_EQ(back.zoomed, 1);
  EXPECT_EQ(back.saved, 1);
}

TEST(WindowPlacementTest, OffScreenRule) {
  struct Case {
    int left, top, right, bottom, zoomed;
    PlacementUse use;
    const char* what;
  } cases[] = {
      {100, 100, 700, 500, 0, PlacementUse::kNormal, "on screen"},
      {100, 100, 700, 500, 1, PlacementUse::kMaximized, "maximised"},
      {-3000, 100, -2400, 500, 0, PlacementUse::kSystemDefault, "entirely left of the screen"},
      {-500, 100, 100, 500, 0, PlacementUse::kNormal, "partly on screen (left)"},
      {1280, 100, 1900, 500, 0, PlacementUse::kNormal, "touching the right edge"},
      {1281, 100, 1900, 500, 0, PlacementUse::kSystemDefault, "entirely right"},
      {100, 1025, 700, 1500, 0, PlacementUse::kSystemDefault, "entirely below"},
      {100, -900, 700, -1, 0, PlacementUse::kSystemDefault, "entirely above"},
      {100, -900, 700, 0, 0, PlacementUse::kNormal, "touching the top edge"},
      {700, 100, 100, 500, 0, PlacementUse::kSystemDefault, "inverted rectangle"},
      {-2147483647, -2147483647, 2147483647, 2147483647, 2, PlacementUse::kNormal, "huge, Zoomed not 1"},
  };
  for (const Case& c : cases) {
    WindowPlacement p = Rectangle(c.left, c.top, c.right, c.bottom);
    p.zoomed = c.zoomed;
    // Marked saved, so only the rectangle and Zoomed decide each case.
    p.saved = 1;
    EXPECT_EQ(DecidePlacement(p, 1280, 1024), c.use) << c.what;
  }
}

TEST(WindowPlacementTest, NormalRectFitsTheScreenWithoutOverflow) {
  constexpr int kMax = 2147483647;
  constexpr int kMin = -2147483647 - 1;
  struct Case {
    int left, top, right, bottom;
    int x, y, width, height;
    const char* what;
  } cases[] = {
      {100, 120, 900, 700, 100, 120, 800, 580, "as stored"},
      {-500, -20, 100, 500, -500, -20, 600, 520, "partly off the screen stays where it was"},
      {kMin, kMin, kMax, kMax, 0, 0, 1280, 1024, "the whole number range"},
      {0, 0, kMax, kMax, 0, 0, 1280, 1024, "wider and taller than the screen"},
      {1000, 900, 1000 + 1281, 900 + 200, 0, 900, 1280, 200, "one pixel wider than the screen"},
      {5, 5, 5, 5, 5, 5, 1, 1, "empty"},
  };
  for (const Case& c : cases) {
    WindowPlacement p = Rectangle(c.left, c.top, c.right, c.bottom);
    PlacementRect rect = NormalRect(p, 1280, 1024);
    EXPECT_EQ(rect.x, c.x) << c.what;
    EXPECT_EQ(rect.y, c.y) << c.what;
    EXPECT_EQ(rect.width, c.width) << c.what;
    EXPECT_EQ(rect.height, c.height) << c.what;
  }
  WindowPlacement p;
  // Default rectangle with rooms of 0 and -5, both raised to 1; the spans of 590 and 390 exceed
  // them, giving a 1×1 window at 0,0.
  PlacementRect none = NormalRect(p, 0, -5);
  EXPECT_EQ(none.width, 1) << "no screen size: still a window";
  EXPECT_EQ(none.height, 1);
}

}  // namespace
}  // namespace tolvan::shell
