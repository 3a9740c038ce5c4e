#include "HistorySamples.h"

#include <utility>

namespace korvane {

std::vector<history::Sample> historySamples(const ScanResult& scan) {
  std::vector<history::Sample> samples;
  const auto add = [&samples](std::optional<DriveIdentity> identity, int celsius) {
    if (identity) samples.push_back({std::move(*identity), celsius});
  };
  for (const DeviceRecord& device : scan.devices) {
    if (!device.identify || !device.attributes || !device.attributes->temperature) continue;
    add(driveIdentity(device), *device.attributes->temperature);
  }
  // NVMe drives by their own identity; a temperature from the kernel (without the helper's
  // rights) counts as well.
  for (const decode::NvmeDrive& drive : scan.nvme) {
    if (!drive.temperature) continue;
    add(driveIdentity(drive), *drive.temperature);
  }
  return samples;
}

}  // namespace korvane
