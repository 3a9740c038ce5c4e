// What the decoders hand the window: labels and list rows described as plain values, so the
// window only renders them.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::decode {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kFuchsia{255, 0, 255};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kYellow{255, 255, 0};

// Every drive-page label stands at this left position.
inline constexpr int kInfoLabelLeft = 152;

struct LabelSpec {
  int top = 0;
  int left = kInfoLabelLeft;
  std::string text;  // may hold carriage returns: one line each
  Rgb color = kBlack;
  bool bold = false;
  int pointSize = 0;  // 0: the default font size
  friend bool operator==(const LabelSpec&, const LabelSpec&) = default;
};

struct ListRow {
  std::string caption;
  int image = -1;
  int stateImage = -1;
  std::string value;  // the one sub-item
  friend bool operator==(const ListRow&, const ListRow&) = default;
};

}  // namespace korvane::decode
