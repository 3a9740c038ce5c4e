// The program's pictures on Windows: the same drawings as on Linux (resources/Artwork.cpp),
// painted by korvane-render-art at the sizes a screen asks for and embedded as resources by name
// (resources/ArtFiles.h). A picture asked for at a size between the painted ones is the next
// larger one scaled down; every handle returned is the caller's to destroy (DestroyIcon,
// DeleteObject) and null when the program carries no such picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Presentation.h"

namespace korvane::win {

// Pixels as 0xAARRGGBB with straight alpha, rows top-down (a DIB's bytes: blue, green, red, alpha).
struct ArtImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool empty() const { return pixels.empty(); }
};

// The image of a 32-bit BI_RGB bitmap file's bytes (either row order); nothing for any other
// file, or one whose sizes do not fit its bytes.
std::optional<ArtImage> parseArtBitmap(std::span<const std::uint8_t> file);
// `image` resampled to width x height by averaging the source pixels each covers (alpha-weighted).
ArtImage scaledArt(const ArtImage& image, int width, int height);
// The RCDATA resource `name` of the running program, read as a bitmap; nothing when missing.
std::optional<ArtImage> loadArtImage(const std::wstring& name);

// A 32-bit icon of the pixels (square or not), with an all-clear mask: the alpha says what shows.
HICON iconFromArt(const ArtImage& image);
// A 32-bit top-down DIB section of the pixels with premultiplied alpha, as AlphaBlend takes it.
HBITMAP bitmapFromArt(const ArtImage& image);

// The main window's small pictures (tabs, menus, lists) `size` pixels across.
HICON artIcon(decode::Picture picture, int size);
// The volume list's pictures by its picture numbers (0 to 3), and its heading row's state mark (1).
HICON volumeIcon(int image, int size);
HICON volumeStateIcon(int image, int size);
// The drive pages' drive picture (110 x 110 at 96 dots per inch) and a maker's badge (78 x 35),
// scaled for `dpi`; a maker not in the maker table has no badge.
HBITMAP drivePicture(int dpi = USER_DEFAULT_SCREEN_DPI);
HBITMAP makerBadge(std::string_view makerName, int dpi = USER_DEFAULT_SCREEN_DPI);
// The application's icon (the KORVANE icon group, also the executable's own) `size` across.
HICON appIcon(int size);
// The light tile the tray's temperature is drawn over, `size` across.
ArtImage trayTile(int size);

}  // namespace korvane::win
