// Where the main window puts things, in pixels at 96 DPI, the same for the Qt window and the
// Windows window: its first (and smallest) client size, the pages and the publisher's link under
// them, and on a drive page the list's top, the drive picture and the maker's badge.
#pragma once

namespace korvane::desktop {

inline constexpr int kClientWidth = 425;
inline constexpr int kClientHeight = 363;
inline constexpr int kPagesHeight = 340;
inline constexpr int kSiteLinkLeft = 64;
inline constexpr int kSiteLinkTop = 344;
inline constexpr int kSiteLinkBottom = 357;
inline constexpr int kSiteLinkWidth = 258;

// A drive page's list (or the lines above it) starts here, below the identity labels and the
// pictures, which keep their places however large the window grows.
inline constexpr int kListTop = 160;

struct PicturePlace {
  int left = 0, top = 0, width = 0, height = 0;
};
inline constexpr PicturePlace kDrivePicturePlace{16, 40, 110, 110};
inline constexpr PicturePlace kMakerBadgePlace{16, 8, 78, 35};

}  // namespace korvane::desktop
