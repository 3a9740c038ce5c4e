#include "TrayPicture.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "WideText.h"

namespace korvane::win {

namespace {

// How much of each pixel the text covers (0 to 1), drawn white on black with grey-scale
// smoothing into a DIB section, so the covering can be laid over the tile in any colour.
std::vector<double> textCoverage(const std::wstring& text, int size, bool failingMark) {
  std::vector<double> coverage(std::size_t(size) * std::size_t(size));
  if (text.empty()) return coverage;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return coverage;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) {
    DeleteDC(dc);
    return coverage;
  }
  HGDIOBJ formerBitmap = SelectObject(dc, dib);
  std::memset(bits, 0, coverage.size() * 4);

  LOGFONTW face{};
  // Beside the mark the digits are a little smaller, to leave it its corner.
  face.lfHeight = -(failingMark ? std::max(8, size * 9 / 16) : std::max(9, size * 10 / 16));
  face.lfWeight = FW_BOLD;
  face.lfCharSet = DEFAULT_CHARSET;
  face.lfQuality = ANTIALIASED_QUALITY;
  face.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  std::wcscpy(face.lfFaceName, L"Tahoma");
  HFONT font = CreateFontIndirectW(&face);
  HGDIOBJ formerFont = SelectObject(dc, font);
  const int length = static_cast<int>(text.size());
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (extent.cx > size) {
    // Too wide: the same height, narrower characters (down to half their width).
    face.lfWidth = std::max<LONG>(
        1, metrics.tmAveCharWidth * std::max<LONG>(50, 100 * size / extent.cx) / 100);
    HFONT narrow = CreateFontIndirectW(&face);
    SelectObject(dc, narrow);
    DeleteObject(font);
    font = narrow;
    GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
    GetTextMetricsW(dc, &metrics);
  }
  // Beside the mark the digits stand at the bottom left, below its lower half; else centred.
  const int x = failingMark ? 0 : std::max(0, (size - static_cast<int>(extent.cx)) / 2);
  const int y =
      failingMark ? size - metrics.tmDescent : (size + metrics.tmAscent - metrics.tmDescent) / 2;
  SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, x, y, text.c_str(), length);
  GdiFlush();
  const auto* drawn = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < coverage.size(); ++i)
    coverage[i] = std::max({drawn[i * 4], drawn[i * 4 + 1], drawn[i * 4 + 2]}) / 255.0;

  SelectObject(dc, formerFont);
  DeleteObject(font);
  SelectObject(dc, formerBitmap);
  DeleteObject(dib);
  DeleteDC(dc);
  return coverage;
}

// The failing mark's shapes, measured in pixels, each asked whether it holds a point.
struct FailingMark {
  double centreX, centreY, radius, ring, stroke, lineTop, lineBottom, dotY, dotRadius;

  explicit FailingMark(int size) {
    const double diameter = size / 2.0;
    centreX = size - diameter / 2;
    centreY = diameter / 2;
    radius = (diameter - 1) / 2;  // the disc's outline runs half a pixel inside its square
    ring = std::max(1.0, size / 16.0);
    stroke = std::max(1.5, size / 9.0);
    lineTop = diameter * 0.2;
    lineBottom = diameter * 0.58;
    dotY = diameter * 0.77;
    dotRadius = stroke * 0.55;
  }
  double distance(double x, double y) const { return std::hypot(x - centreX, y - centreY); }
  bool inRing(double x, double y) const { return distance(x, y) <= radius + ring / 2; }
  bool inDisc(double x, double y) const { return distance(x, y) <= radius - ring / 2; }
  bool inExclamation(double x, double y) const {
    const bool line = std::abs(x - centreX) <= stroke / 2 && y >= lineTop && y <= lineBottom;
    return line || std::hypot(x - centreX, y - dotY) <= dotRadius;
  }
};

// The share of pixel (px, py) inside `shape`, from 4 x 4 samples.
template <typename Shape>
double sampled(int px, int py, Shape shape) {
  int inside = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) inside += shape(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
  return inside / 16.0;
}

}  // namespace

std::uint32_t blendOver(std::uint32_t ground, decode::Rgb colour, double alpha) {
  if (alpha <= 0) return ground;
  alpha = std::min(alpha, 1.0);
  const double groundAlpha = (ground >> 24) / 255.0;
  const double outAlpha = alpha + groundAlpha * (1 - alpha);
  auto channel = [&](std::uint8_t top, std::uint32_t below) {
    const double value = (top * alpha + below * groundAlpha * (1 - alpha)) / outAlpha;
    return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
  };
  return static_cast<std::uint32_t>(std::lround(outAlpha * 255)) << 24 |
         channel(colour.r, (ground >> 16) & 0xff) << 16 |
         channel(colour.g, (ground >> 8) & 0xff) << 8 | channel(colour.b, ground & 0xff);
}

std::vector<std::uint32_t> trayIconPixels(std::string_view text, decode::Rgb color,
                                          bool failingMark, int size,
                                          std::span<const std::uint32_t> tile) {
  if (size < 1) return {};
  const std::size_t count = std::size_t(size) * std::size_t(size);
  std::vector<std::uint32_t> pixels(count);
  if (tile.size() == count) std::copy(tile.begin(), tile.end(), pixels.begin());

  const std::vector<double> covered = textCoverage(toWide(text), size, failingMark);
  // The outline: the covering grown by a pixel, in a translucent near-black under the digits,
  // so they stand out from the tile in any of the temperature colours.
  const double outlineAlpha = 200.0 / 255 * std::min(1.0, std::max(0.8, size / 24.0));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double grown = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= size || v >= size) continue;
          // The diagonal neighbours count a little less, rounding the outline's corners.
          const double weight = dx != 0 && dy != 0 ? 0.6 : 1.0;
          grown = std::max(grown, weight * covered[std::size_t(v) * std::size_t(size) + u]);
        }
      std::uint32_t& pixel = pixels[std::size_t(y) * std::size_t(size) + x];
      pixel = blendOver(pixel, decode::kBlack, grown * outlineAlpha);
      pixel = blendOver(pixel, color, covered[std::size_t(y) * std::size_t(size) + x]);
    }

  if (failingMark) {
    const FailingMark mark(size);
    constexpr decode::Rgb kWhite{0xff, 0xff, 0xff}, kMarkRed{0xd0, 0x10, 0x10};
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        std::uint32_t& pixel = pixels[std::size_t(y) * std::size_t(size) + x];
        pixel = blendOver(pixel, kWhite,
                          sampled(x, y, [&](double u, double v) { return mark.inRing(u, v); }));
        pixel = blendOver(pixel, kMarkRed,
                          sampled(x, y, [&](double u, double v) { return mark.inDisc(u, v); }));
        pixel = blendOver(pixel, kWhite, sampled(x, y, [&](double u, double v) {
                            return mark.inDisc(u, v) && mark.inExclamation(u, v);
                          }));
      }
  }
  return pixels;
}

}  // namespace korvane::win
