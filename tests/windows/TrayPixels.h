// The tray picture's pixels as the tests look at them: a plain light tile to draw on, colours as
// the picture holds them, and counts of a colour in a part of it.
#pragma once

#include <cstdint>
#include <vector>

#include "Presentation.h"

namespace korvane::win::test {

inline constexpr std::uint32_t kTileColour = 0xFFFFF4D0;  // a light, opaque tile
inline constexpr std::uint32_t kMarkRed = 0xFFD01010;

inline std::uint32_t argb(decode::Rgb c) {
  return 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

inline std::vector<std::uint32_t> tile(int size) {
  return std::vector<std::uint32_t>(std::size_t(size) * std::size_t(size), kTileColour);
}

// Pixels of exactly `colour` in the rectangle [left, right) x [top, bottom).
inline int countIn(const std::vector<std::uint32_t>& pixels, int size, std::uint32_t colour,
                   int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) count += pixels[std::size_t(y * size + x)] == colour;
  return count;
}

}  // namespace korvane::win::test
