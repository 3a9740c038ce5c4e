// The scan without a window, for the command-line modes: messages go to standard error with
// their control characters escaped, pages exist only as numbers.
#pragma once

#include <ostream>
#include <string>

#include "ControlText.h"
#include "Scan.h"

namespace korvane::cli {

class HeadlessView : public ScanView {
 public:
  explicit HeadlessView(std::ostream& err) : err_(err) {}
  void showMessage(const std::string& text) override {
    err_ << "korvane: " << escapeControlCharacters(text) << '\n';
  }
  void showOpenFailure(int error) override {
    err_ << "korvane: The ATA disks could not be read (" << smart::systemErrorMessage(error)
         << ")\n";
  }
  int createPage() override { return pages_++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}

 private:
  std::ostream& err_;
  int pages_ = 0;
};

// Names on standard error each drive the scan could not read whole, and why: an ATA disk
// ("korvane: sdb: not read: CHECK POWER MODE failed: Device or resource busy") or an NVMe drive
// ("korvane: nvme0: The health log needs the helper's rights (Operation not permitted)").
inline void reportUnreadDrives(const ScanResult& scan, std::ostream& err) {
  for (const DeviceRecord& d : scan.devices) {
    if (wasRead(d)) continue;
    const std::string name = d.name.empty() ? "device " + std::to_string(d.device) : d.name;
    err << "korvane: " << escapeControlCharacters(name)
        << ": not read: " << escapeControlCharacters(describe(*d.readFailure)) << '\n';
  }
  for (const NvmeRecord& d : scan.nvme)
    if (!wasRead(d))
      err << "korvane: " << escapeControlCharacters(d.controller) << ": "
          << escapeControlCharacters(d.status) << '\n';
}

}  // namespace korvane::cli
