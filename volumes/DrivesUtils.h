// The volume page: one block of rows per fixed volume of the machine, rebuilt at every refresh.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VolumeSystem.h"

namespace korvane::volumes {

// Texts of the drive type codes 0..6.
extern const std::array<std::string, 7> driveTypeNames;

// Row images.
inline constexpr int kImageYes = 0;
inline constexpr int kImageNo = 1;
inline constexpr int kImageInformation = 2;
inline constexpr int kImageNoMedium = 3;
inline constexpr int kNoImage = -1;

// The list view being filled.
class VolumeListView {
 public:
  virtual ~VolumeListView() = default;
  virtual void clear() = 0;
  virtual void addItem(const std::string& caption, int image, const std::string& subItem,
                       int stateImage) = 0;
};

// Appends one row: caption, image, the text of the second column, state image (-1 for none).
void addVolumeRow(VolumeListView& view, const std::string& caption, int image,
                  const std::string& subItem, int stateImage);

// "Yes" and image 0 when every bit of `mask` is set in `flags`, otherwise "No" and image 1.
void testVolumeFlag(std::uint32_t flags, std::uint32_t mask, std::string& text, int& image);

struct VolumeFlagRow {
  std::uint32_t mask;
  const char* caption;
};
// The flag rows of a volume block, in their order.
extern const std::array<VolumeFlagRow, 12> volumeFlagRows;

// The fixed volumes, in the system's order (see VolumeSystem::fixedVolumes).
std::vector<VolumeInfo> listVolumes(VolumeSystem& system);

// Clears the view and adds the rows of every fixed volume.
void fillVolumeList(VolumeListView& view, VolumeSystem& system);

// Whole megabytes (rounded), digits grouped by three with single spaces, then " MB".
std::string formatMegabytes(std::uint64_t bytes);

}  // namespace korvane::volumes
