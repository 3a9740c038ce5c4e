// The program's pictures as files for the Windows program's resources: each picture painted at
// the sizes a Windows screen asks for (100 %, 150 % and 200 % scaling, and the small icon sizes
// between), written as 32-bit bitmaps with straight alpha, the application's icon as an .ico, and
// `Artwork.rc`, the resource script naming them. The Windows side finds each by its resource name
// (desktop/windows/WindowsArtwork.h reads the same names).
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::art {

// The file bytes of a 32-bit bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER (BI_RGB, rows top-down
// as a negative height), then the pixels as blue, green, red, alpha with straight alpha.
std::vector<std::uint8_t> bitmapFileBytes(const QImage& image);
// The file bytes of an icon with one 32-bit image per entry (each square, 1 to 256 pixels).
std::vector<std::uint8_t> iconFileBytes(const std::vector<QImage>& images);

// One picture the resources carry: its resource name and the image.
struct ArtPiece {
  std::string resourceName;  // "PICTURE_1_24", "TRAY_20", "BADGE_3_150", ...
  QImage image;
};
// Every picture at every size the Windows program asks for, in a fixed order.
std::vector<ArtPiece> artPieces();
// The sizes painted: small pictures at 100/150/200 %, the tray tile at every small icon size
// from 100 % to 300 %, the drive picture and the badges at 100/150/200 %, the application's
// picture at the icon sizes.
inline constexpr int kSmallPictureSides[] = {16, 24, 32};
inline constexpr int kTrayTileSides[] = {16, 20, 24, 28, 32, 40, 48};
inline constexpr int kScalePercents[] = {100, 150, 200};
inline constexpr int kAppSides[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// Writes every piece as NAME.bmp, korvane.ico and Artwork.rc into `folder` (made when missing).
// Returns an empty string or what failed. The resource script names the files by their absolute
// paths; a folder whose path holds a double quote or a control character is refused.
QString writeArtwork(const QString& folder);

}  // namespace korvane::art
