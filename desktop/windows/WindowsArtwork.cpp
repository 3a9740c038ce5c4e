/*
 * Turns bitmap files stored as RCDATA resources into icons and bitmaps at the sizes asked for. A
 * resource name is a prefix plus the painted side or scale nearest above the request (sideFor).
 * parseArtBitmap reads the bytes into straight-alpha pixels, scaledArt resamples them when the
 * painted size differs, and iconFromArt or bitmapFromArt hands them to GDI. Nothing is kept
 * between calls, so each request finds and parses its resource again.
 */
#include "WindowsArtwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Makers.h"

namespace korvane::win {

namespace {

// Little-endian: the loop starts at the last byte and shifts each earlier byte in below it, so the
// bytes 36 00 00 00 read as 54. The caller keeps at + size within bytes; nothing is checked here.
std::uint32_t readLe(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// The smallest of `sides` at least `wanted`, else the largest.
int sideFor(std::span<const int> sides, int wanted) {
  // Needs `sides` ascending and not empty. With {16, 24, 32}: 20 gives 24, 24 gives 24, and 40
  // gives 32, which loadScaled then enlarges to 40.
  for (int side : sides)
    if (side >= wanted) return side;
  return sides.back();
}

// The picture painted at `painted` and scaled to `width` x `height` when the two differ.
std::optional<ArtImage> loadScaled(const std::wstring& name, int width, int height) {
  std::optional<ArtImage> image = loadArtImage(name);
  if (!image) return std::nullopt;
  // A painted size that matches exactly is returned as it is, with no resampling.
  if (image->width == width && image->height == height) return image;
  return scaledArt(*image, width, height);
}

HICON smallIcon(const std::wstring& prefix, int size) {
  // For prefix "VOLUME_2_" and size 20, this loads "VOLUME_2_24" and shrinks it to 20 x 20.
  static constexpr int kSides[] = {16, 24, 32};
  if (size < 1) return nullptr;
  const std::optional<ArtImage> image =
      loadScaled(prefix + std::to_wstring(sideFor(kSides, size)), size, size);
  return image ? iconFromArt(*image) : nullptr;
}

// The painted scale (100, 150, 200 %) to scale from for `dpi`.
int percentFor(int dpi) {
  static constexpr int kPercents[] = {100, 150, 200};
  // The percentage is rounded up, so a screen just above a painted scale takes the next larger
  // one. At 120 dpi this is 12095 / 96 = 125, giving 150. At 96 dpi it gives 100, and at 288 dpi
  // it gives 300, which falls back to 200 and is enlarged.
  return sideFor(kPercents, (dpi * 100 + USER_DEFAULT_SCREEN_DPI - 1) / USER_DEFAULT_SCREEN_DPI);
}

int scaled(int length, int dpi) {
  // MulDiv rounds to the nearest value: 110 at 144 dpi is 165, and 35 at 120 dpi is 43.75, so 44.
  return MulDiv(length, dpi, USER_DEFAULT_SCREEN_DPI);
}

HBITMAP dipBitmap(const std::wstring& prefix, int width, int height, int dpi) {
  // At 144 dpi, prefix "DRIVE_" loads "DRIVE_150" and scales it to 165 x 165.
  if (dpi < 1) return nullptr;
  const std::optional<ArtImage> image = loadScaled(prefix + std::to_wstring(percentFor(dpi)),
                                                   scaled(width, dpi), scaled(height, dpi));
  return image ? bitmapFromArt(*image) : nullptr;
}

}  // namespace

std::optional<ArtImage> parseArtBitmap(std::span<const std::uint8_t> file) {
  // The 54 bytes are the 14-byte file header plus the 40-byte BITMAPINFOHEADER, which covers every
  // field read below.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const std::uint32_t offset = readLe(file, 10, 4);
  const auto width = static_cast<std::int32_t>(readLe(file, 18, 4));
  const auto height = static_cast<std::int32_t>(readLe(file, 22, 4));
  // The fields are read at these offsets: 14 is the info header's size, 26 the planes, 28 the bits
  // per pixel and 30 the compression. The 4096 limits keep width x rows x 4 at most 64 MiB and
  // keep -height from overflowing.
  if (readLe(file, 14, 4) < 40 || readLe(file, 26, 2) != 1 || readLe(file, 28, 2) != 32 ||
      readLe(file, 30, 4) != BI_RGB || width < 1 || width > 4096 || height == 0 || height < -4096 ||
      height > 4096)
    return std::nullopt;
  const int rows = height < 0 ? -height : height;
  const std::size_t bytes = std::size_t(width) * std::size_t(rows) * 4;
  // The offset is checked first, so the subtraction cannot wrap. Bytes after the pixels are
  // allowed.
  if (offset > file.size() || file.size() - offset < bytes) return std::nullopt;
  ArtImage image{width, rows, std::vector<std::uint32_t>(bytes / 4)};
  for (int y = 0; y < rows; ++y) {
    // A positive height stores the bottom row first.
    const int stored = height < 0 ? y : rows - 1 - y;
    // Each stored row is exactly width x 4 bytes, since 32-bit rows need no padding.
    std::memcpy(image.pixels.data() + std::size_t(y) * std::size_t(width),
                file.data() + offset + std::size_t(stored) * std::size_t(width) * 4,
                std::size_t(width) * 4);
  }
  return image;
}

ArtImage scaledArt(const ArtImage& image, int width, int height) {
  // An empty source or a zero target side gives an empty image, which iconFromArt and
  // bitmapFromArt turn into null.
  if (image.empty() || width < 1 || height < 1) return {};
  ArtImage out{width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height))};
  // These are source pixels per target pixel. Scaling 32 to 24 gives 1.333, so target x = 0 covers
  // source pixel 0 whole and a third of pixel 1.
  const double sx = double(image.width) / width, sy = double(image.height) / height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The source rectangle this pixel covers; each source pixel weighs by its overlap.
      const double left = x * sx, right = (x + 1) * sx, top = y * sy, bottom = (y + 1) * sy;
      double a = 0, r = 0, g = 0, b = 0, area = 0;
      // The bounds are clamped to the image, so an edge rounded past the last row or column reads
      // nothing outside it.
      for (int v = int(top); v < std::min(image.height, int(std::ceil(bottom))); ++v)
        for (int u = int(left); u < std::min(image.width, int(std::ceil(right))); ++u) {
          const double w = (std::min(right, u + 1.0) - std::max(left, double(u))) *
                           (std::min(bottom, v + 1.0) - std::max(top, double(v)));
          if (w <= 0) continue;
          const std::uint32_t p = image.pixels[std::size_t(v) * std::size_t(image.width) + u];
          const double alpha = (p >> 24) / 255.0;
          // Colour sums are weighted by alpha as well as by overlap, so a clear pixel's colour
          // cannot bleed into its neighbours. Alpha alone is averaged over the covered area.
          a += w * alpha;
          r += w * alpha * ((p >> 16) & 0xff);
          g += w * alpha * ((p >> 8) & 0xff);
          b += w * alpha * (p & 0xff);
          area += w;
        }
      // A target pixel over clear source only stays 0, that is fully clear, as the vector was
      // filled.
      if (area <= 0 || a <= 0) continue;
      auto channel = [](double v) { return std::uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
      // Dividing by the alpha sum returns the colour to straight alpha. Halving one opaque red
      // pixel with one clear pixel gives alpha 0.5 x 255, rounded to 128, and red 255.
      out.pixels[std::size_t(y) * std::size_t(width) + x] = channel(a / area * 255) << 24 |
                                                            channel(r / a) << 16 |
                                                            channel(g / a) << 8 | channel(b / a);
    }
  return out;
}

std::optional<ArtImage> loadArtImage(const std::wstring& name) {
  HMODULE module = GetModuleHandleW(nullptr);
  // The resource holds a whole bitmap file, header included, which parseArtBitmap then reads.
  HRSRC found = FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  // parseArtBitmap copies the pixels into its own vector, so the image does not point into the
  // module's resource memory.
  return parseArtBitmap(
      std::span(static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)));
}

namespace {

// A top-down 32-bit DIB section; `bits` receives its pixels.
HBITMAP dibSection(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, matching ArtImage's row order.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

HICON iconFromArt(const ArtImage& image) {
  if (image.empty()) return nullptr;
  void* bits = nullptr;
  HBITMAP colour = dibSection(image.width, image.height, &bits);
  if (!colour) return nullptr;
  // Both buffers are top-down 32-bit rows without padding, so one copy fills the section.
  std::memcpy(bits, image.pixels.data(), image.pixels.size() * 4);
  // A mask of zeros: every pixel shows as the colour bitmap's alpha says.
  const std::vector<std::uint8_t> zeros(std::size_t((image.width + 15) / 16 * 2) *
                                        std::size_t(image.height));
  // A monochrome bitmap's rows are padded to 16 bits, hence (width + 15) / 16 * 2 bytes per row: 2
  // bytes for 16 pixels, 4 for 20.
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect builds the icon from copies of the bitmaps, so both are deleted here
  // whether or not it succeeded.
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

HBITMAP bitmapFromArt(const ArtImage& image) {
  if (image.empty()) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = dibSection(image.width, image.height, &bits);
  if (!bitmap) return nullptr;
  auto* out = static_cast<std::uint32_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint32_t p = image.pixels[i], a = p >> 24;
    // Premultiplying rounds to the nearest value: red 200 at alpha 128 becomes (25600 + 127) / 255
    // = 100. At alpha 255 a channel is unchanged, and at alpha 0 it becomes 0.
    auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    out[i] = a << 24 | premultiply((p >> 16) & 0xff) << 16 | premultiply((p >> 8) & 0xff) << 8 |
             premultiply(p & 0xff);
  }
  return bitmap;
}

HICON artIcon(decode::Picture picture, int size) {
  if (picture == decode::Picture::None) return nullptr;
  // The tray tile has its own painted sides (trayTile), so it is not looked up under the PICTURE_
  // names.
  if (picture == decode::Picture::TrayBackground) return iconFromArt(trayTile(size));
  // The resource is named by the enumerator's number, e.g. "PICTURE_3_24" for picture 3 at 24
  // pixels. Renumbering decode::Picture therefore changes every lookup.
  return smallIcon(L"PICTURE_" + std::to_wstring(static_cast<int>(picture)) + L"_", size);
}

HICON volumeIcon(int image, int size) {
  // Only numbers 0 to 3 are painted; any other number gets null without a lookup.
  if (image < 0 || image > 3) return nullptr;
  return smallIcon(L"VOLUME_" + std::to_wstring(image) + L"_", size);
}

HICON volumeStateIcon(int image, int size) {
  if (image != 1) return nullptr;
  return smallIcon(L"VOLUMESTATE_1_", size);
}

HBITMAP drivePicture(int dpi) {
  return dipBitmap(L"DRIVE_", 110, 110, dpi);
}

HBITMAP makerBadge(std::string_view makerName, int dpi) {
  // Names are compared exactly, case included.
  const auto maker = std::find_if(kMakers.begin(), kMakers.end(),
                                  [&](const Maker& m) { return m.name == makerName; });
  if (maker == kMakers.end()) return nullptr;
  // A badge is named by its maker's index in kMakers, so the table's order decides which resource
  // each maker gets.
  return dipBitmap(L"BADGE_" + std::to_wstring(std::distance(kMakers.begin(), maker)) + L"_", 78,
                   35, dpi);
}

HICON appIcon(int size) {
  if (size < 1) return nullptr;
  // No LR_SHARED flag is passed, so each call gives a handle of its own at size x size.
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"KORVANE", IMAGE_ICON, size, size, 0));
}

ArtImage trayTile(int size) {
  // A request for 36 loads "TRAY_40". A missing resource gives an empty image, which iconFromArt
  // turns into null.
  static constexpr int kSides[] = {16, 20, 24, 28, 32, 40, 48};
  if (size < 1) return {};
  return loadScaled(L"TRAY_" + std::to_wstring(sideFor(kSides, size)), size, size)
      .value_or(ArtImage{});
}

}  // namespace korvane::win
