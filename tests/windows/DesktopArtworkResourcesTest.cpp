// The pictures this program carries as resources (the art folder korvane-render-art painted):
// every kind is found by its name at the sizes a screen of 100, 125, 150 and 200 % asks for.
#include <gtest/gtest.h>

#include "Makers.h"
#include "WindowsArtwork.h"

namespace korvane::win {
namespace {

SIZE bitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  return {info.bmWidth, info.bmHeight};
}

int iconSide(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  const int side = bitmapSize(info.hbmColor).cx;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return side;
}

TEST(DesktopArtworkResources, EveryPictureAtEverySize) {
  for (int size : {16, 20, 24, 32}) {
    SCOPED_TRACE(size);
    for (HICON icon :
         {artIcon(decode::Picture::Refresh, size), artIcon(decode::Picture::Failed, size),
          artIcon(decode::Picture::TrayBackground, size), volumeIcon(0, size), volumeIcon(3, size),
          volumeStateIcon(1, size), appIcon(size)}) {
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(iconSide(icon), size);
      DestroyIcon(icon);
    }
    const ArtImage tile = trayTile(size);
    ASSERT_EQ(tile.pixels.size(), std::size_t(size * size));
    EXPECT_EQ(tile.pixels[std::size_t(size * size / 2 + size / 2)] >> 24, 0xFFu) << "opaque middle";
  }
  EXPECT_EQ(artIcon(decode::Picture::None, 16), nullptr);
  EXPECT_EQ(volumeIcon(4, 16), nullptr);
  EXPECT_EQ(volumeStateIcon(0, 16), nullptr);
}

TEST(DesktopArtworkResources, DrivePictureAndBadgesScaleWithTheScreen) {
  struct Case {
    int dpi;
    SIZE drive, badge;
  };
  for (const Case c : {Case{96, {110, 110}, {78, 35}}, Case{120, {138, 138}, {98, 44}},
                       Case{144, {165, 165}, {117, 53}}, Case{192, {220, 220}, {156, 70}}}) {
    HBITMAP drive = drivePicture(c.dpi);
    ASSERT_NE(drive, nullptr) << c.dpi;
    EXPECT_EQ(bitmapSize(drive).cx, c.drive.cx) << c.dpi;
    EXPECT_EQ(bitmapSize(drive).cy, c.drive.cy) << c.dpi;
    DeleteObject(drive);
    for (const Maker& maker : kMakers) {
      HBITMAP badge = makerBadge(maker.name, c.dpi);
      ASSERT_NE(badge, nullptr) << maker.name << " at " << c.dpi;
      EXPECT_EQ(bitmapSize(badge).cx, c.badge.cx) << maker.name;
      EXPECT_EQ(bitmapSize(badge).cy, c.badge.cy) << maker.name;
      DeleteObject(badge);
    }
  }
  EXPECT_EQ(makerBadge("NOBODY"), nullptr);
}

}  // namespace
}  // namespace korvane::win
