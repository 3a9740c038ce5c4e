#include "AtaPassThrough.h"

#include <winioctl.h>
// After winioctl.h, which it needs.
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>

namespace korvane::smart {

static_assert(kIoctlAtaPassThrough == IOCTL_ATA_PASS_THROUGH);
static_assert(kAtaPassThroughSize == sizeof(ATA_PASS_THROUGH_EX));
static_assert(kAtaFlagsOffset == offsetof(ATA_PASS_THROUGH_EX, AtaFlags));
static_assert(kDataTransferLengthOffset == offsetof(ATA_PASS_THROUGH_EX, DataTransferLength));
static_assert(kCurrentTaskFileOffset == offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile));
static_assert(kAtaFlagsDrdyRequired == ATA_FLAGS_DRDY_REQUIRED);

bool sendAtaNonData(decltype(&::DeviceIoControl) deviceIoControl, HANDLE handle,
                    std::uint8_t command, AtaTaskFile& returned) {
  ATA_PASS_THROUGH_EX record{};
  record.Length = sizeof record;
  record.AtaFlags = ATA_FLAGS_DRDY_REQUIRED;
  record.TimeOutValue = 10;  // seconds
  record.CurrentTaskFile[6] = command;
  DWORD size = 0;
  if (!deviceIoControl(handle, IOCTL_ATA_PASS_THROUGH, &record, sizeof record, &record,
                       sizeof record, &size, nullptr))
    return false;
  if (size < sizeof record) {
    ::SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::memcpy(returned.data(), record.CurrentTaskFile, returned.size());
  return true;
}

}  // namespace korvane::smart
