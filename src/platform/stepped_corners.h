#pragma once
// The window's stepped outline: each corner cut in steps of 8, 4 and 2 pixels, the same outline
// the page's pixel frames use. Plain geometry, so the window system part only turns the pieces
// into its own shape.

#include <vector>

namespace velmora::platform {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pieces cut from a window of this size (logical pixels): at each corner, the first 2 rows
// lose 8 pixels, the next 2 rows 4, the next 4 rows 2. Every piece lies inside the window; a
// window too small for a step has that step clipped to it (pieces never repeat). Nothing for an empty window.
std::vector<PixelRect> stepped_corner_notches(int width, int height);

}  // namespace velmora::platform
