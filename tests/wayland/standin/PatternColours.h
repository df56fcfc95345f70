#pragma once
// The stand-in monitor's picture (PatternSource): vertical bars of equal width, left to right,
// R, G, B. Saturated and mid colours both, so that a swapped channel order, a wrong range or an
// area shifted by a bar all show.

#include <array>
#include <cstdint>

namespace capvanetest {

constexpr int kPatternBarCount = 8;
constexpr std::array<std::array<uint8_t, 3>, kPatternBarCount> kPatternBars = {{
    {255, 255, 255},
    {255, 255, 0},
    {0, 255, 255},
    {0, 255, 0},
    {255, 0, 255},
    {200, 30, 30},
    {30, 30, 200},
    {96, 96, 96},
}};

// The whole picture in one colour, at a moment a test names (R, G, B): none of the bars'.
constexpr std::array<uint8_t, 3> kMarker = {0, 0, 0};

// Squares a test can lay on the bars, inside the corners of a rectangle it names (top-left,
// top-right, bottom-left, bottom-right; R, G, B), so that a picture cut to that rectangle shows
// one in each of its corners, and one cut a pixel off shows a bar's colour there. None is a
// bar's colour.
constexpr int kCornerMarkSize = 16;
constexpr std::array<std::array<uint8_t, 3>, 4> kCornerMarks = {{
    {255, 0, 0},
    {0, 0, 255},
    {255, 128, 0},
    {0, 128, 64},
}};

}  // namespace capvanetest
