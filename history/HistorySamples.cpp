#include "HistorySamples.h"

#include <utility>

namespace korvane {

namespace {

void addSample(std::vector<history::Sample>& samples, history::DriveIdentity identity,
               int celsius) {
  if (!isIdentifiable(identity)) return;
  samples.push_back({std::move(identity), celsius});
}

}  // namespace

std::vector<history::Sample> historySamples(const ScanResult& scan) {
  std::vector<history::Sample> samples;
  for (const DeviceRecord& device : scan.devices) {
    if (!device.identify || !device.attributes || !device.attributes->temperature) continue;
    addSample(samples, decode::ataIdentity(*device.identify), *device.attributes->temperature);
  }
  // NVMe drives by their own identity; a temperature from the kernel (without the helper's
  // rights) counts as well.
  for (const decode::NvmeDrive& drive : scan.nvme) {
    if (!drive.temperature) continue;
    addSample(samples, decode::nvmeIdentity(drive), *drive.temperature);
  }
  return samples;
}

}  // namespace korvane
