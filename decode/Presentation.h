// What the decoders hand the window: labels and list rows described as plain values, so the
// window only renders them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::decode {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};

// How near a drive is to its alarm temperature: below it by more than 15 °C, within 15 °C, at or
// above it (core/TemperatureLimits.h `heatOf` judges a drive against its own limit).
enum class Heat { Cool, Warm, Hot };

// The one set of temperature colours: the drive page's temperature label, the tray's digits and
// the history chart's bands and alarm line all take theirs from `heatColor`. Each is a middle
// tone that keeps a contrast of at least 3:1 both on a light window (#efefef) and on a dark one
// (#353535), and on the tray's light tile.
inline constexpr Rgb kCoolColor{0x2a, 0x9a, 0x40};  // green
inline constexpr Rgb kWarmColor{0xc8, 0x6e, 0x00};  // amber
inline constexpr Rgb kHotColor{0xf0, 0x3a, 0x2a};   // red
Rgb heatColor(Heat heat);
// The fixed bands of a disk judged by the options' critical temperature: cool below 35 °C, warm
// from 35, hot from 50.
Heat bandHeat(int celsius);

// Every drive-page label stands at this left position.
inline constexpr int kInfoLabelLeft = 152;

struct PlacedLabel {
  int top = 0;
  int left = kInfoLabelLeft;
  std::string text;  // may hold carriage returns: one line each
  Rgb color = kBlack;
  bool bold = false;
  int pointSize = 0;  // 0: the default font size
  friend bool operator==(const PlacedLabel&, const PlacedLabel&) = default;
};

// Bytes in units of 2^30 bytes, as every drive size is shown.
inline double gigabytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1024 / 1024 / 1024;
}

// The three labels every drive page starts with: the model (navy, bold, larger), "Disc size ...
// GB" and the drive's details (its geometry, or an NVMe drive's controller, serial and firmware).
std::vector<PlacedLabel> drivePageLabels(const std::string& model, double sizeGb,
                                         const std::string& details);

// The small pictures of the main window's tabs, menus and drive lists. The window paints them;
// the decoders only name them.
enum class Picture {
  None,
  DriveTab,        // a drive page's tab
  AttributeRow,    // a row of the attribute list
  Information,     // the volume page's tab, "About...", the list's heading row
  Refresh,         // File | Refresh
  Report,          // File | Create report
  Exit,            // Exit
  TrayBackground,  // the light tile the tray temperature is drawn over
  PowerOn,         // "Power ON" in the options
  PowerOff,        // "Power OFF" in the options
  Options,         // "Options..."
  Passed,          // a checked value that is fine
  Failed,          // a value in its failed state
};

struct ListRow {
  std::string caption;
  Picture image = Picture::None;
  Picture stateImage = Picture::None;
  std::string value;  // the one sub-item
  friend bool operator==(const ListRow&, const ListRow&) = default;
};

}  // namespace korvane::decode
