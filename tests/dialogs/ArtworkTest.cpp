/*
 * Checks the painted artwork through its public accessors. Each named picture and volume picture
 * must be non-empty at 16 and 32 pixels. Maker badges must be distinct dark names on white. The
 * tray tile must keep every temperature colour readable. The drive and application pictures must
 * have their sizes on transparent ground, and repeated requests must return cached pixmaps.
 * Coverage is judged by counting non-transparent pixels, and readability by contrastRatio from the
 * window helpers.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "Artwork.h"
#include "Makers.h"
#include "Presentation.h"
#include "WindowHelpers.h"

namespace korvane::art {
namespace {

// Pixels that are not fully transparent.
int paintedPixels(const QImage& image) {
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
  return painted;
}

// Every picture is painted at 16 and 32 pixels and covers a fair part of its square.
void expectPainted(const QIcon& icon, const std::string& name) {
  ASSERT_FALSE(icon.isNull()) << name;
  for (int side : {16, 32}) {
    const QImage image = icon.pixmap(side, side).toImage();
    ASSERT_EQ(image.size(), QSize(side, side)) << name;
    // More than an eighth of the square must be painted: over 32 pixels at 16, over 128 at 32.
    EXPECT_GT(paintedPixels(image), side * side / 8) << name;
  }
}

TEST(ArtworkTest, EveryNamedPictureIsPaintedAndNoneIsEmpty) {
  using decode::Picture;
  for (Picture picture : {Picture::DriveTab, Picture::AttributeRow, Picture::Information,
                          Picture::Refresh, Picture::Report, Picture::Exit, Picture::TrayBackground,
                          Picture::PowerOn, Picture::PowerOff, Picture::Options})
    expectPainted(icon(picture), "picture " + std::to_string(static_cast<int>(picture)));
  EXPECT_TRUE(icon(Picture::None).isNull());
}

TEST(ArtworkTest, VolumeListPicturesHoldPicturesAtTheirNumbersOnly) {
  // Indexes -1 and 4 to 16 probe both sides of the valid range 0 to 3.
  for (int index = -1; index <= 16; ++index) {
    const std::string name = "volume picture " + std::to_string(index);
    if (index >= 0 && index <= 3)
      expectPainted(volumeIcon(index), name);
    else
      EXPECT_TRUE(volumeIcon(index).isNull()) << name;
    // Only index 1 has a heading state icon; every other index must give a null icon.
    if (index == 1)
      expectPainted(volumeStateIcon(index), "heading " + name);
    else
      EXPECT_TRUE(volumeStateIcon(index).isNull()) << "heading " << name;
  }
}

TEST(ArtworkTest, MakerBadgesAreDifferentNamesOnWhite) {
  std::set<qint64> seen;
  for (const Maker& maker : kMakers) {
    const auto index = maker.name;
    const QImage badge = makerBadge(maker.name).toImage();
    ASSERT_EQ(badge.size(), QSize(78, 35)) << index;
    EXPECT_EQ(badge.pixelColor(0, 0), QColor(Qt::white)) << index;
    // The point (39, 2) lies near the top middle, so white there is required in addition to a
    // white corner.
    EXPECT_EQ(badge.pixelColor(39, 2), QColor(Qt::white)) << index;
    int dark = 0;
    for (int y = 0; y < badge.height(); ++y)
      for (int x = 0; x < badge.width(); ++x) dark += qGray(badge.pixel(x, y)) < 96;
    EXPECT_GT(dark, 60) << index;
    // The raw pixel bytes are hashed, so two badges with identical pixels would collide and leave
    // seen smaller than kMakers.
    QByteArray bits(reinterpret_cast<const char*>(badge.constBits()), badge.sizeInBytes());
    seen.insert(qHash(bits));
  }
  EXPECT_EQ(seen.size(), kMakers.size());
  EXPECT_TRUE(makerBadge("").isNull());
}

TEST(ArtworkTest, TrayBackgroundIsLightWhereTheTemperatureIsDrawn) {
  for (int side : {16, 22, 32}) {
    const QImage tile = icon(decode::Picture::TrayBackground).pixmap(side, side).toImage();
    ASSERT_EQ(tile.size(), QSize(side, side));
    double lightness = 0;
    // The middle square runs from a quarter to three quarters of the side: at 16 pixels, x and y
    // from 4 to 11.
    const QRect middle(side / 4, side / 4, side / 2, side / 2);
    for (int y = middle.top(); y <= middle.bottom(); ++y)
      for (int x = middle.left(); x <= middle.right(); ++x) {
        EXPECT_EQ(qAlpha(tile.pixel(x, y)), 255) << side;
        lightness += QColor(tile.pixel(x, y)).lightnessF();
      }
    // Average lightness over the middle square, on a 0 to 1 scale, must exceed 0.85.
    EXPECT_GT(lightness / (middle.width() * middle.height()), 0.85) << side;
    // The tile is the digits' backing on a light panel and a dark one alike: each temperature
    // colour stands out from every pixel of its middle.
    for (decode::Heat heat : {decode::Heat::Cool, decode::Heat::Warm, decode::Heat::Hot}) {
      const decode::Rgb rgb = decode::heatColor(heat);
      // 21 is the largest possible contrast ratio, black against white, so any measured pixel
      // lowers this starting value.
      double least = 21;
      for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
          least =
              std::min(least, contrastRatio(QColor(rgb.r, rgb.g, rgb.b), QColor(tile.pixel(x, y))));
      // The ratio of 3.0 must hold even against the least contrasting pixel of the middle square.
      EXPECT_GE(least, 3.0) << side << " heat " << int(heat);
    }
  }
}

TEST(ArtworkTest, DriveAndApplicationPicturesHaveTheirSizesOnATransparentGround) {
  const QImage drive = drivePicture().toImage();
  EXPECT_EQ(drive.size(), QSize(110, 110));
  EXPECT_EQ(qAlpha(drive.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(drive.pixel(55, 55)), 255);
  for (int side : {16, 55, 256}) {
    const QImage app = appPicture(side).toImage();
    EXPECT_EQ(app.size(), QSize(side, side));
    EXPECT_EQ(qAlpha(app.pixel(0, 0)), 0) << side;
    EXPECT_EQ(qAlpha(app.pixel(side / 2, side / 2)), 255) << side;
  }
  // A side of 0 gives a null pixmap.
  EXPECT_TRUE(appPicture(0).isNull());
  for (int side : {16, 32, 48, 256})
    EXPECT_EQ(appIcon().pixmap(side, side).size(), QSize(side, side)) << side;
}

TEST(ArtworkTest, PicturesArePaintedOnceAndKept) {
  // Equal cache keys mean the same pixmap data was returned, not a freshly painted copy.
  EXPECT_EQ(icon(decode::Picture::Refresh).pixmap(16, 16).cacheKey(),
            icon(decode::Picture::Refresh).pixmap(16, 16).cacheKey());
  EXPECT_EQ(makerBadge("MAXTOR").cacheKey(), makerBadge("MAXTOR").cacheKey());
  EXPECT_EQ(drivePicture().cacheKey(), drivePicture().cacheKey());
  EXPECT_EQ(appPicture(55).cacheKey(), appPicture(55).cacheKey());
}

}  // namespace
}  // namespace korvane::art
