#include "DiskBus.h"

#include <winioctl.h>

#include <cstddef>

namespace korvane::smart {

static_assert(kIoctlStorageQueryProperty == IOCTL_STORAGE_QUERY_PROPERTY);
static_assert(kDescriptorBusTypeOffset == offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType));

std::optional<DiskBus> diskBus(const Win32DriveCalls& calls, int number) {
  // No access right is needed to ask for the device's descriptor.
  const HANDLE disk =
      calls.createFile(physicalDrivePath(static_cast<std::uint8_t>(number)).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (disk == INVALID_HANDLE_VALUE) return std::nullopt;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_DEVICE_DESCRIPTOR descriptor{};
  DWORD returned = 0;
  const BOOL asked = calls.deviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                           &descriptor, sizeof descriptor, &returned, nullptr);
  calls.closeHandle(disk);
  if (!asked || returned < kDescriptorBusTypeOffset + sizeof descriptor.BusType)
    return std::nullopt;
  switch (descriptor.BusType) {
    case BusTypeAta:
      return DiskBus::Ata;
    case BusTypeSata:
      return DiskBus::Sata;
    case BusTypeUsb:
      return DiskBus::Usb;
    case BusTypeNvme:
      return DiskBus::Nvme;
    default:
      return DiskBus::Other;
  }
}

}  // namespace korvane::smart
