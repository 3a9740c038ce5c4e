// The notification-area icon's picture: the digits in their colour over the tile at each
// small-icon size, beside the failing mark or alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TrayPicture.h"
#include "TrayPixels.h"

namespace korvane::win {
namespace {

using namespace test;

TEST(DesktopTrayPicture, DigitsInTheirColourOverTheTileAtEachSmallIconSize) {
  struct Case {
    const char* what;
    const char* text;
    decode::Rgb colour;
    bool failing;
  };
  const Case cases[] = {
      {"two digits, cool", "38", decode::kCoolColor, false},
      {"two digits, hot", "61", decode::kHotColor, false},
      {"three digits are narrowed to fit", "100", decode::kWarmColor, false},
      {"beside the failing mark", "45", decode::kHotColor, true},
  };
  for (int size : {16, 24, 32})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size));
      const auto pixels = trayIconPixels(c.text, c.colour, c.failing, size, tile(size));
      ASSERT_EQ(pixels.size(), std::size_t(size * size));
      const std::uint32_t colour = argb(c.colour);
      // The whole strokes of the digits are their colour; the other colours' never appear.
      EXPECT_GE(countIn(pixels, size, colour, 0, 0, size, size), size / 2);
      for (decode::Rgb other : {decode::kCoolColor, decode::kWarmColor, decode::kHotColor})
        if (!(other == c.colour)) {
          EXPECT_EQ(countIn(pixels, size, argb(other), 0, 0, size, size), 0);
        }
      if (c.failing) {
        // The mark's red in the top right quarter; the digits below it, at the left.
        EXPECT_GE(countIn(pixels, size, kMarkRed, size / 2, 0, size, size / 2), size / 2);
        EXPECT_EQ(countIn(pixels, size, kMarkRed, 0, size / 2, size, size), 0);
        EXPECT_EQ(countIn(pixels, size, colour, 0, 0, size, size / 4), 0);
        EXPECT_GT(countIn(pixels, size, colour, 0, size / 2, size / 2, size), 0);
      } else {
        // The tile stays around the digits: the top row is untouched, the digits sit in the
        // middle and reach across both halves.
        EXPECT_EQ(countIn(pixels, size, kTileColour, 0, 0, size, 1), size);
        EXPECT_EQ(countIn(pixels, size, kMarkRed, 0, 0, size, size), 0);
        EXPECT_GT(countIn(pixels, size, colour, 0, 0, size / 2, size), 0);
        EXPECT_GT(countIn(pixels, size, colour, size / 2, 0, size, size), 0);
      }
      // Everything drawn is opaque over an opaque tile.
      for (std::uint32_t p : pixels) ASSERT_EQ(p >> 24, 0xFFu);
    }
}

TEST(DesktopTrayPicture, ClearGroundWithoutATileAndNothingForNoSize) {
  const auto pixels = trayIconPixels("42", decode::kCoolColor, false, 16, {});
  ASSERT_EQ(pixels.size(), 256u);
  EXPECT_EQ(pixels[0], 0u) << "the corner stays clear";
  EXPECT_GT(countIn(pixels, 16, argb(decode::kCoolColor), 0, 0, 16, 16), 0);
  EXPECT_TRUE(trayIconPixels("42", decode::kCoolColor, false, 0, {}).empty());
}

}  // namespace
}  // namespace korvane::win
