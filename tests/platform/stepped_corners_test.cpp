#include "platform/stepped_corners.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::platform {
namespace {

bool covered(const std::vector<PixelRect>& pieces, int x, int y) {
  return std::any_of(pieces.begin(), pieces.end(), [&](const PixelRect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  });
}

// The outline drawn pixel by pixel: how far a pixel is from the nearest side and the nearest
// top or bottom edge decides whether a corner step removes it.
bool stepped_away(int width, int height, int x, int y) {
  int dx = std::min(x, width - 1 - x);
  int dy = std::min(y, height - 1 - y);
  return (dy < 2 && dx < 8) || (dy < 4 && dx < 4) || (dy < 8 && dx < 2);
}

TEST(SteppedCorners, CutsExactlyTheStepsAtEveryCornerForAnySize) {
  struct Case { int width, height; };
  // The launcher's size, odd sizes, and windows too small for the full steps.
  for (Case c : {Case{1340, 760}, Case{41, 23}, Case{16, 16}, Case{17, 9}, Case{10, 10}, Case{5, 3}, Case{1, 1},
                 Case{3, 40}}) {
    auto pieces = stepped_corner_notches(c.width, c.height);
    for (const PixelRect& r : pieces) {
      EXPECT_TRUE(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= c.width &&
                  r.y + r.height <= c.height)
          << c.width << "x" << c.height << " piece " << r.x << "," << r.y << " " << r.width << "x" << r.height;
      EXPECT_EQ(std::count(pieces.begin(), pieces.end(), r), 1) << c.width << "x" << c.height;
    }
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(covered(pieces, x, y), stepped_away(c.width, c.height, x, y))
            << c.width << "x" << c.height << " at " << x << "," << y;
  }
}

TEST(SteppedCorners, LeavesTheEdgesBetweenTheCornersWhole) {
  auto pieces = stepped_corner_notches(1340, 760);
  EXPECT_EQ(pieces.size(), 12u);  // three steps at each of four corners
  // The first kept pixel of each step, at the top left and mirrored at the bottom right.
  for (auto [x, y] : {std::pair{8, 0}, std::pair{4, 2}, std::pair{2, 4}, std::pair{0, 8}}) {
    EXPECT_FALSE(covered(pieces, x, y)) << x << "," << y;
    EXPECT_FALSE(covered(pieces, 1339 - x, 759 - y)) << x << "," << y;
  }
  EXPECT_TRUE(covered(pieces, 7, 1));
  EXPECT_TRUE(covered(pieces, 1339 - 1, 759 - 7));
}

TEST(SteppedCorners, EmptyWindowHasNothingToCut) {
  EXPECT_TRUE(stepped_corner_notches(0, 760).empty());
  EXPECT_TRUE(stepped_corner_notches(1340, 0).empty());
  EXPECT_TRUE(stepped_corner_notches(-4, -4).empty());
}

}  // namespace
}  // namespace velmora::platform
