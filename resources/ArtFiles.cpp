#include "ArtFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Artwork.h"
#include "Makers.h"
#include "Presentation.h"

namespace korvane::art {

namespace {

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// BITMAPINFOHEADER of a 32-bit BI_RGB image; `height` negative for rows top-down.
void putInfoHeader(std::vector<std::uint8_t>& out, int width, int height,
                   std::uint32_t imageBytes) {
  putLe(out, 40, 4);
  putLe(out, static_cast<std::uint32_t>(width), 4);
  putLe(out, static_cast<std::uint32_t>(height), 4);
  putLe(out, 1, 2);   // planes
  putLe(out, 32, 2);  // bits per pixel
  putLe(out, 0, 4);   // BI_RGB
  putLe(out, imageBytes, 4);
  putLe(out, 2835, 4);  // 72 dots per inch, as pixels per metre
  putLe(out, 2835, 4);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
}

void putPixel(std::vector<std::uint8_t>& out, QRgb pixel) {
  out.push_back(static_cast<std::uint8_t>(qBlue(pixel)));
  out.push_back(static_cast<std::uint8_t>(qGreen(pixel)));
  out.push_back(static_cast<std::uint8_t>(qRed(pixel)));
  out.push_back(static_cast<std::uint8_t>(qAlpha(pixel)));
}

std::string sized(const char* prefix, int number) {
  return std::string(prefix) + "_" + std::to_string(number);
}

}  // namespace

std::vector<std::uint8_t> bitmapFileBytes(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const auto pixelBytes = static_cast<std::uint32_t>(image.width() * image.height() * 4);
  std::vector<std::uint8_t> out;
  out.reserve(54 + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  putLe(out, 54 + pixelBytes, 4);
  putLe(out, 0, 4);
  putLe(out, 54, 4);
  putInfoHeader(out, image.width(), -image.height(), pixelBytes);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) putPixel(out, image.pixel(x, y));
  return out;
}

std::vector<std::uint8_t> iconFileBytes(const std::vector<QImage>& images) {
  // Each entry: the info header with twice the height (the colour rows, then the mask's), the
  // pixels bottom-up, then a mask of zeros (the alpha says what shows), its rows 32-bit aligned.
  std::vector<std::vector<std::uint8_t>> entries;
  for (const QImage& source : images) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    const int maskRow = ((side + 31) / 32) * 4;
    std::vector<std::uint8_t> entry;
    putInfoHeader(entry, side, side * 2,
                  static_cast<std::uint32_t>(side * side * 4 + maskRow * side));
    for (int y = side - 1; y >= 0; --y)
      for (int x = 0; x < side; ++x) putPixel(entry, image.pixel(x, y));
    entry.insert(entry.end(), static_cast<std::size_t>(maskRow * side), 0);
    entries.push_back(std::move(entry));
  }
  std::vector<std::uint8_t> out;
  putLe(out, 0, 2);
  putLe(out, 1, 2);  // an icon
  putLe(out, static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int side = images[i].width();
    out.push_back(static_cast<std::uint8_t>(side >= 256 ? 0 : side));  // 0 stands for 256
    out.push_back(static_cast<std::uint8_t>(side >= 256 ? 0 : side));
    out.push_back(0);  // no palette
    out.push_back(0);
    putLe(out, 1, 2);   // planes
    putLe(out, 32, 2);  // bits per pixel
    putLe(out, static_cast<std::uint32_t>(entries[i].size()), 4);
    putLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

std::vector<ArtPiece> artPieces() {
  using decode::Picture;
  std::vector<ArtPiece> pieces;
  for (Picture picture : {Picture::DriveTab, Picture::AttributeRow, Picture::Information,
                          Picture::Refresh, Picture::Report, Picture::Exit, Picture::PowerOn,
                          Picture::PowerOff, Picture::Options, Picture::Passed, Picture::Failed})
    for (int side : kSmallPictureSides)
      pieces.push_back({sized("PICTURE", static_cast<int>(picture)) + "_" + std::to_string(side),
                        pictureImage(picture, side)});
  for (int side : kTrayTileSides)
    pieces.push_back({sized("TRAY", side), pictureImage(Picture::TrayBackground, side)});
  for (int index = 0; index < 4; ++index)
    for (int side : kSmallPictureSides)
      pieces.push_back(
          {sized("VOLUME", index) + "_" + std::to_string(side), volumeImage(index, side)});
  for (int side : kSmallPictureSides)
    pieces.push_back({sized("VOLUMESTATE_1", side), volumeStateImage(1, side)});
  for (int percent : kScalePercents)
    pieces.push_back({sized("DRIVE", percent), drivePictureImage(110 * percent / 100)});
  for (std::size_t maker = 0; maker < kMakers.size(); ++maker)
    for (int percent : kScalePercents)
      pieces.push_back({sized("BADGE", static_cast<int>(maker)) + "_" + std::to_string(percent),
                        makerBadgeImage(kMakers[maker].name, percent / 100.0)});
  return pieces;
}

QString writeArtwork(const QString& folder) {
  const QString absolute = QFileInfo(folder).absoluteFilePath();
  for (const QChar c : absolute)
    if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20)
      return QStringLiteral("the folder's path cannot be named in a resource script: ") + absolute;
  if (!QDir().mkpath(absolute)) return QStringLiteral("cannot make the folder ") + absolute;
  const QDir dir(absolute);
  auto write = [&](const QString& name, const QByteArray& bytes) -> QString {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
      return QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") +
             file.errorString();
    return {};
  };
  auto bytesOf = [](const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  };
  QByteArray script =
      "// The program's pictures, painted by resources/Artwork.cpp and written by\n"
      "// korvane-render-art: read by desktop/windows/WindowsArtwork.cpp by these names.\n";
  for (const ArtPiece& piece : artPieces()) {
    const QString name = QString::fromStdString(piece.resourceName) + QStringLiteral(".bmp");
    if (QString failed = write(name, bytesOf(bitmapFileBytes(piece.image))); !failed.isEmpty())
      return failed;
    script += QByteArray::fromStdString(piece.resourceName) + " RCDATA \"" +
              dir.filePath(name).toUtf8() + "\"\n";
  }
  std::vector<QImage> appImages;
  for (int side : kAppSides) appImages.push_back(appPicture(side).toImage());
  if (QString failed = write(QStringLiteral("korvane.ico"), bytesOf(iconFileBytes(appImages)));
      !failed.isEmpty())
    return failed;
  script += "KORVANE ICON \"" + dir.filePath(QStringLiteral("korvane.ico")).toUtf8() + "\"\n";
  return write(QStringLiteral("Artwork.rc"), script);
}

}  // namespace korvane::art
