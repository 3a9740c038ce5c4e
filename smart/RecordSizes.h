// The sizes of the records a drive answers with, which the channel moves and the decoders read.
#pragma once

#include <cstddef>

namespace korvane::smart {

// IDENTIFY (PACKET) DEVICE, SMART READ DATA and READ THRESHOLDS: one sector each.
inline constexpr std::size_t kSectorSize = 512;
// NVMe: Identify Controller and Identify Namespace, and the SMART / Health Information log.
inline constexpr std::size_t kNvmeIdentifySize = 4096;
inline constexpr std::size_t kNvmeHealthLogSize = 512;
inline constexpr std::size_t kNvmeSelfTestLogSize = 564;  // Get Log Page 06h

}  // namespace korvane::smart
