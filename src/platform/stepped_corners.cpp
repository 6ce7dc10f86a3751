/*
 * Computes the rectangles to cut from a window's four corners, mirroring each step from the
 * top-left one.
 */
#include "platform/stepped_corners.h"

#include <algorithm>

namespace velmora::platform {

std::vector<PixelRect> stepped_corner_notches(int width, int height) {
  std::vector<PixelRect> notches;
  if (width <= 0 || height <= 0) return notches;
  // {first row, rows, columns cut} of the top-left corner; the other corners mirror it.
  struct Step { int row, rows, cut; };
  constexpr Step kSteps[] = {{0, 2, 8}, {2, 2, 4}, {4, 4, 2}};
  for (const Step& step : kSteps) {
    if (step.row >= height) break;
    int rows = std::min(step.rows, height - step.row);
    int cut = std::min(step.cut, width);
    // For height 760, the step at row 2 with 2 rows mirrors to row 756.
    int bottom = std::max(height - step.row - rows, 0);
    for (int y : {step.row, bottom})
      for (int x : {0, width - cut}) {
        // At width 8 or less the first cut spans the window, so left and right coincide and one is
        // dropped.
        PixelRect piece{x, y, cut, rows};
        if (std::find(notches.begin(), notches.end(), piece) == notches.end()) notches.push_back(piece);
      }
  }
  return notches;
}

}  // namespace velmora::platform
