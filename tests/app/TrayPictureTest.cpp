// The tray picture: the temperature digits and, while a drive is failing, the mark beside them.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>

#include "Artwork.h"
#include "TrayIcon.h"

namespace korvane {
namespace {

// Whether some pixel of `area` of the picture is `wanted` within a small tolerance.
bool anyPixel(const QImage& image, const QRect& area, const std::function<bool(QColor)>& wanted) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (wanted(image.pixelColor(x, y))) return true;
  return false;
}

bool markRed(QColor c) {
  return c.alpha() > 200 && c.red() > 180 && c.green() < 60 && c.blue() < 60;
}
bool digitGreen(QColor c) {
  return c.alpha() > 200 && c.green() > 120 && c.red() < 60 && c.blue() < 60;
}

TEST(TrayPicture, TheFailingMarkSitsTopRightAndTheDigitsStayAtEverySize) {
  const QIcon background = art::icon(decode::Picture::TrayBackground);
  const QColor green(0, 160, 0);
  const QIcon plain = platform::paintTrayIcon(background, "58", green);
  const QIcon marked = platform::paintTrayIcon(background, "58", green, true);
  for (const int size : {16, 22, 32}) {
    SCOPED_TRACE(size);
    const QImage without = plain.pixmap(size, size).toImage();
    const QImage with = marked.pixmap(size, size).toImage();
    ASSERT_EQ(with.size(), QSize(size, size));
    const QRect topRight(size / 2, 0, size / 2, size / 2);
    EXPECT_TRUE(anyPixel(with, topRight, markRed)) << "the red disc";
    // The exclamation mark's stroke down the disc's middle, white on the red.
    const QColor stroke = with.pixelColor(size * 3 / 4, size / 5);
    EXPECT_GT(std::min({stroke.red(), stroke.green(), stroke.blue()}), 200) << "the mark's stroke";
    EXPECT_TRUE(markRed(with.pixelColor(size * 3 / 5, size / 4))) << "the disc beside it";
    EXPECT_FALSE(anyPixel(without, with.rect(), markRed)) << "no mark while no drive is failing";
    // The digits: in the lower half beside the mark, in their colour.
    EXPECT_TRUE(anyPixel(with, QRect(0, size / 2, size / 2, size / 2), digitGreen));
    EXPECT_TRUE(anyPixel(without, without.rect(), digitGreen));
  }
}

}  // namespace
}  // namespace korvane
