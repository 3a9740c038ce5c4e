// The pictures' bitmap files as the Windows program reads them, and their scaling between the
// painted sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "WindowsArtwork.h"

namespace korvane::win {
namespace {

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 32-bit bitmap file of 2 x 2 pixels, as korvane-render-art writes it (top-down) or with the
// bottom row first; bits per pixel, compression and length as a test asks.
std::vector<std::uint8_t> bitmapFile(bool topDown, int bits = 32, std::uint32_t compression = 0) {
  std::vector<std::uint8_t> file{'B', 'M'};
  put(file, 54 + 16, 4);
  put(file, 0, 4);
  put(file, 54, 4);
  put(file, 40, 4);
  put(file, 2, 4);
  put(file, static_cast<std::uint32_t>(topDown ? -2 : 2), 4);
  put(file, 1, 2);
  put(file, static_cast<std::uint32_t>(bits), 2);
  put(file, compression, 4);
  for (int i = 0; i < 5; ++i) put(file, 0, 4);
  // Stored rows: first 0x80FF0000 0xFF00FF00, then 0xFF0000FF 0x00000000.
  for (std::uint32_t p : {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u}) put(file, p, 4);
  return file;
}

TEST(DesktopArtwork, BitmapFilesAreReadInEitherRowOrderAndNothingElse) {
  const auto topDown = parseArtBitmap(bitmapFile(true));
  ASSERT_TRUE(topDown);
  EXPECT_EQ(topDown->width, 2);
  EXPECT_EQ(topDown->height, 2);
  EXPECT_EQ(topDown->pixels,
            (std::vector<std::uint32_t>{0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u}));
  const auto bottomUp = parseArtBitmap(bitmapFile(false));
  ASSERT_TRUE(bottomUp);
  EXPECT_EQ(bottomUp->pixels,
            (std::vector<std::uint32_t>{0xFF0000FFu, 0x00000000u, 0x80FF0000u, 0xFF00FF00u}));

  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  std::vector<std::uint8_t> cut = bitmapFile(true);
  cut.pop_back();
  std::vector<std::uint8_t> notBitmap = bitmapFile(true);
  notBitmap[0] = 'P';
  std::vector<std::uint8_t> headerOnly = bitmapFile(true);
  headerOnly.resize(40);
  const Case refused[] = {
      {"24 bits per pixel", bitmapFile(true, 24)},
      {"bit fields", bitmapFile(true, 32, 3)},
      {"a pixel short", cut},
      {"not a bitmap", notBitmap},
      {"cut inside its header", headerOnly},
  };
  for (const Case& c : refused) EXPECT_FALSE(parseArtBitmap(c.file)) << c.what;
}

TEST(DesktopArtwork, ScalingAveragesCoveredPixelsWeighedByTheirAlpha) {
  // 2 x 2: opaque red, clear, clear, opaque blue: halved, one pixel half covered, its colour the
  // opaque pixels' mean (the clear ones add no colour).
  const ArtImage image{2, 2, {0xFFFF0000u, 0x0000FF00u, 0x0000FF00u, 0xFF0000FFu}};
  const ArtImage half = scaledArt(image, 1, 1);
  ASSERT_EQ(half.pixels.size(), 1u);
  EXPECT_EQ(half.pixels[0], 0x80800080u);
  // At its own size each pixel is itself; a clear pixel has no colour left to keep.
  const ArtImage same = scaledArt(image, 2, 2);
  EXPECT_EQ(same.pixels, (std::vector<std::uint32_t>{0xFFFF0000u, 0, 0, 0xFF0000FFu}));
  EXPECT_TRUE(scaledArt(image, 0, 3).empty());
}

}  // namespace
}  // namespace korvane::win
