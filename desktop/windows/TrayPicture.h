// The notification-area icon's picture: the hottest drive's temperature drawn in its colour over
// the light tile, the way the Linux tray paints it (platform/TrayIcon.cpp): bold digits 10/16 of
// the icon high (9/16 beside the failing mark), narrowed when they do not fit, centred, with a
// thin dark outline; with the failing mark a white-ringed red disc with a white exclamation mark
// in the top right corner and the digits at the bottom left.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Presentation.h"

namespace korvane::win {

// size x size pixels, 0xAARRGGBB with straight alpha, rows top-down. `tile` holds size x size
// pixels of the same kind (the tray tile), or nothing for a clear ground. The digits are drawn
// with the system's text drawing into a DIB section; `text` is UTF-8.
std::vector<std::uint32_t> trayIconPixels(std::string_view text, decode::Rgb color,
                                          bool failingMark, int size,
                                          std::span<const std::uint32_t> tile);

// The pixel `colour` at `alpha` (0 to 1) laid over `ground`, both straight alpha.
std::uint32_t blendOver(std::uint32_t ground, decode::Rgb colour, double alpha);

}  // namespace korvane::win
