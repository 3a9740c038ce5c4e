#include "HistorySamples.h"

#include <utility>

namespace korvane {

namespace {

void addSample(std::vector<history::Sample>& samples, history::DriveIdentity identity,
               int celsius) {
  if (identity.model.empty() && identity.serial.empty()) return;
  samples.push_back({std::move(identity), celsius});
}

}  // namespace

history::DriveIdentity ataIdentity(const decode::IdentifyData& identify) {
  return {"ata", decode::trim(identify.model), decode::trim(identify.serial)};
}

std::vector<history::Sample> historySamples(const ScanResult& scan) {
  std::vector<history::Sample> samples;
  for (const DeviceRecord& device : scan.devices) {
    if (!device.identify || !device.attributes || !device.attributes->temperature) continue;
    addSample(samples, ataIdentity(*device.identify), *device.attributes->temperature);
  }
  // NVMe drives by their own identity; a temperature from the kernel (without the helper's
  // rights) counts as well.
  for (const decode::NvmeDrive& drive : scan.nvme) {
    if (!drive.temperature) continue;
    addSample(samples, {"nvme", drive.model, drive.serial}, *drive.temperature);
  }
  return samples;
}

}  // namespace korvane
