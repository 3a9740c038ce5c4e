// The NVMe path on Windows: the system's own NVMe driver (stornvme) answers the three read-only
// admin commands Korvane asks through IOCTL_STORAGE_QUERY_PROPERTY with the NVMe
// protocol-specific property (Identify Controller and Identify Namespace 1 as the adapter's and the
// device's NVMeDataTypeIdentify, the SMART / Health log as the device's NVMeDataTypeLogPage). The
// system builds the commands; nothing else can be sent this way. A controller is named after its
// disk, "PhysicalDriveN"; asking it needs administrator rights, finding it does not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "NvmeDriver.h"
#include "WindowsDriver.h"

namespace korvane::smart {

class WindowsNvmeDriver : public NvmeDriver {
 public:
  explicit WindowsNvmeDriver(Win32DriveCalls calls = {}) : calls_(calls) {}

  // The disks whose bus is NVMe (StorageDeviceProperty, asked without any access right).
  std::vector<std::string> enumerateControllers() override;
  NvmeReply identifyController(const std::string& controller) override;
  NvmeReply identifyNamespace(const std::string& controller) override;
  NvmeReply healthLog(const std::string& controller) override;
  // Windows shows nothing of an NVMe drive's health without the rights the commands need.
  std::optional<NvmeKernelView> kernelView(const std::string&) override { return std::nullopt; }

 private:
  NvmeReply query(const std::string& controller, std::uint32_t property, std::uint32_t dataType,
                  std::uint32_t value, std::uint32_t subValue, std::size_t size);

  Win32DriveCalls calls_;
};

// N of "PhysicalDriveN" (N from 0 to kMaxWindowsDisks - 1, no leading zero); nothing for any
// other name.
std::optional<int> physicalDriveNumber(const std::string& controller);

}  // namespace korvane::smart
