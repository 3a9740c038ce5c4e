// The SMART driver of a Linux machine. Each handle is one run of the privileged helper
// (korvane-smart-helper), which alone holds the rights raw ATA commands need: Open starts it,
// SMART_GET_VERSION is answered from the version record of its greeting and listDevices from the
// devices the greeting names (all of them, up to 64), the two command codes are checked here and
// then carried out by it, and closeHandle ends it. Where each device is plugged in is read from
// sysfs without any right (BlockDevicePlace.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "HelperProtocol.h"
#include "Ioctl.h"

namespace korvane::smart {

class LinuxDriver : public SmartDriver {
 public:
  // `helper` is the helper executable's absolute path. A helper that does not answer within
  // `answerTimeout` (the greeting, with its device search, gets a fifth more) or the scan's
  // budget is killed and the call fails with ETIMEDOUT; the next open starts a new helper.
  // `sysRoot` is where sysfs is mounted (the disks' hwmon devices and places).
  explicit LinuxDriver(std::filesystem::path helper,
                       std::chrono::milliseconds answerTimeout = kDefaultAnswerTimeout,
                       std::filesystem::path sysRoot = "/sys");
  ~LinuxDriver() override;
  LinuxDriver(const LinuxDriver&) = delete;
  LinuxDriver& operator=(const LinuxDriver&) = delete;

  // Fails with the helper's errno when it cannot be started or has no right to ask the drives.
  Handle open(std::uint8_t driveNumber, std::uint32_t desiredAccess) override;
  bool deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override;
  bool closeHandle(Handle handle) override;
  int lastError() const override { return lastError_; }
  // The devices the helper's greeting named, in device order.
  std::vector<AtaDevice> listDevices(Handle handle,
                                     const GETVERSIONINPARAMS& version) const override;
  // From sysfs, for the device the helper named (blockDevicePlace).
  DevicePlace devicePlace(Handle handle, std::uint8_t device) const override;
  // The name the helper gave in its greeting.
  std::string deviceName(Handle handle, std::uint8_t device) const override;
  // From the drivetemp driver's hwmon device of the disk the helper named.
  DiskTemperatureLimits diskTemperatureLimits(Handle handle, std::uint8_t device) const override;

 private:
  struct Session {
    HelperRun run;
    GETVERSIONINPARAMS version{};
    std::vector<GreetedDevice> devices;  // devices 0 to n-1
    bool broken = false;                 // the conversation fell out of step
  };

  bool fail(int error);

  std::filesystem::path helper_;
  std::chrono::milliseconds answerTimeout_;
  std::filesystem::path sysRoot_;
  std::map<Handle, Session> sessions_;
  Handle nextHandle_ = 1;
  int lastError_ = 0;
};

// The helper beside the running executable.
std::filesystem::path defaultHelperPath();

}  // namespace korvane::smart
