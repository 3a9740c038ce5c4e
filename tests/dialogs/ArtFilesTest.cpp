/*
 * Checks the exported artwork against the in-program pictures. The image functions must reproduce
 * the icons' pixels at icon sizes. writeArtwork must write one bitmap per piece, a resource script
 * naming each, and a multi-size icon file. The little-endian reader and bitmap decoder here parse
 * those files independently of the writer, so a format error appears as a pixel mismatch. A folder
 * whose name contains a quote is refused before anything is created.
 */
#include "ArtFiles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <set>

#include "Artwork.h"
#include "Makers.h"
#include "TempDir.h"

namespace korvane::art {
namespace {

// Builds the number from the highest byte down, shifting one byte left each step: the bytes 0x34
// 0x12 read with size 2 give 0x1234.
std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The image a 32-bit top-down bitmap file holds, read as the Windows program reads it.
QImage readBitmap(const std::string& bytes) {
  // 54 bytes is the 14-byte file header plus the 40-byte info header; a shorter file, or one not
  // starting with BM, gives a null image.
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return {};
  const auto offset = le(bytes, 10, 4);
  const int width = static_cast<int>(le(bytes, 18, 4));
  // A top-down bitmap stores a negative height, so negating it gives the row count; a bottom-up
  // file yields zero or less and is rejected below.
  const int height = -static_cast<std::int32_t>(le(bytes, 22, 4));
  // Only 32 bits per pixel are accepted, and the pixel data from offset onwards must fit inside
  // the file.
  if (le(bytes, 28, 2) != 32 || height <= 0 || offset + width * height * 4u > bytes.size())
    return {};
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // 32-bit rows need no padding, so pixel (x, y) lies at offset plus four times (y·width + x);
      // bytes are stored blue, green, red, alpha, hence the reversed indices.
      const std::size_t at = offset + std::size_t(y * width + x) * 4;
      image.setPixel(
          x, y,
          qRgba(static_cast<std::uint8_t>(bytes[at + 2]), static_cast<std::uint8_t>(bytes[at + 1]),
                static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 3])));
    }
  return image;
}

// Both sides of a comparison are converted to one format, so QImage equality compares pixels
// rather than storage formats.
QImage argb(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32);
}
QImage argb(const QPixmap& pixmap) {
  return argb(pixmap.toImage());
}

// The files are the pictures the Linux program shows, pixel for pixel where both have the size.
TEST(ArtFilesTest, ImagesAtTheIconSizesAreTheIconsPixels) {
  using decode::Picture;
  for (Picture picture : {Picture::DriveTab, Picture::Refresh, Picture::Failed})
    for (int side : {16, 32})
      EXPECT_EQ(argb(pictureImage(picture, side)), argb(icon(picture).pixmap(side, side)))
          << int(picture) << " at " << side;
  EXPECT_EQ(argb(volumeImage(2, 16)), argb(volumeIcon(2).pixmap(16, 16)));
  EXPECT_EQ(argb(drivePictureImage(110)), argb(drivePicture()));
  EXPECT_EQ(argb(makerBadgeImage("SEAGATE", 1)), argb(makerBadge("SEAGATE")));
  const QImage large = makerBadgeImage("SEAGATE", 1.5);
  // A factor of 1.5 on the 78 by 35 badge gives 117 by 52.5, with the height rounded up to 53.
  EXPECT_EQ(large.size(), QSize(117, 53));
  EXPECT_EQ(large.pixelColor(0, 0), QColor(Qt::white));
  // No picture, an unknown volume index and an empty maker name each give a null image.
  EXPECT_TRUE(pictureImage(Picture::None, 16).isNull());
  EXPECT_TRUE(volumeImage(4, 16).isNull());
  EXPECT_TRUE(makerBadgeImage("", 1).isNull());
}

TEST(ArtFilesTest, FolderHoldsEveryPieceItsScriptNamesAndTheIcon) {
  const test::TempDir dir;
  // writeArtwork returns an empty string on success and error text otherwise.
  ASSERT_EQ(writeArtwork(QString::fromStdString(dir.path().string())), QString());
  const std::string script = test::readFile(dir.path() / "Artwork.rc");
  const std::vector<ArtPiece> pieces = artPieces();
  std::set<std::string> names;
  for (const ArtPiece& piece : pieces) {
    ASSERT_FALSE(piece.image.isNull()) << piece.resourceName;
    EXPECT_TRUE(names.insert(piece.resourceName).second) << piece.resourceName;
    const std::filesystem::path file = dir.path() / (piece.resourceName + ".bmp");
    // Each piece needs a script line declaring it as RCDATA with the quoted full path of its .bmp
    // file.
    EXPECT_NE(script.find(piece.resourceName + " RCDATA \"" + file.string() + "\"\n"),
              std::string::npos)
        << piece.resourceName;
    EXPECT_EQ(readBitmap(test::readFile(file)), argb(piece.image)) << piece.resourceName;
  }
  // Every small picture at 100/150/200 %, the tray tile at its sizes, a badge per maker.
  EXPECT_TRUE(names.count("PICTURE_" + std::to_string(int(decode::Picture::Refresh)) + "_24"));
  EXPECT_TRUE(names.count("TRAY_20"));
  // The last maker's index is size minus one, so this proves badges run through every maker.
  EXPECT_TRUE(names.count("BADGE_" + std::to_string(kMakers.size() - 1) + "_200"));
  EXPECT_TRUE(names.count("DRIVE_150"));

  const std::string ico = test::readFile(dir.path() / "korvane.ico");
  EXPECT_NE(script.find("KORVANE ICON \"" + (dir.path() / "korvane.ico").string() + "\""),
            std::string::npos);
  ASSERT_GE(ico.size(), 6u);
  ASSERT_EQ(le(ico, 2, 2), 1u);  // an icon
  // The header's image count must equal the number of sides in kAppSides.
  ASSERT_EQ(le(ico, 4, 2), std::size(kAppSides));
  for (std::size_t i = 0; i < std::size(kAppSides); ++i) {
    // Directory entries are 16 bytes each, following the 6-byte header.
    const std::size_t entry = 6 + 16 * i;
    const int side = kAppSides[i];
    // Width is a single byte in the directory entry, so 256 is written as 0.
    EXPECT_EQ(static_cast<std::uint8_t>(ico[entry]), side == 256 ? 0 : side);
    const auto size = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
    ASSERT_LE(offset + size, ico.size());
    // Each image starts with a 40-byte info header, with the width at +4 and the height at +8.
    EXPECT_EQ(le(ico, offset + 4, 4), std::uint32_t(side));
    EXPECT_EQ(le(ico, offset + 8, 4), std::uint32_t(side * 2));  // colour rows and mask rows
    // The bottom row comes first: the picture's middle pixel is opaque, its corner clear.
    const std::size_t pixels = offset + 40;
    EXPECT_EQ(static_cast<std::uint8_t>(ico[pixels + 3]), 0) << side;
    // Half the side in rows and in columns, four bytes per pixel: at side 16 that is pixel 136,
    // byte 544 past the header.
    const std::size_t middle = pixels + std::size_t((side / 2) * side + side / 2) * 4;
    EXPECT_EQ(static_cast<std::uint8_t>(ico[middle + 3]), 255) << side;
  }
}

TEST(ArtFilesTest, FolderThatAScriptCannotNameIsRefused) {
  const test::TempDir dir;
  // A double quote cannot appear inside the script's quoted file names.
  const QString quoted = QString::fromStdString((dir.path() / "a\"b").string());
  EXPECT_FALSE(writeArtwork(quoted).isEmpty());
  // The refused folder must not exist afterwards, so the check comes before any writing.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a\"b"));
}

}  // namespace
}  // namespace korvane::art
