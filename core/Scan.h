// The drive scan: one pass over the devices the SMART driver reports, through one handle, then
// over the NVMe controllers the NVMe driver lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Attributes.h"
#include "DriveTable.h"
#include "Identify.h"
#include "Ioctl.h"
#include "Nvme.h"
#include "NvmeDriver.h"
#include "ReportLog.h"

namespace korvane {

// Where the scan puts what it finds. The window implements it with pages and message boxes; the
// command-line report implements it without a window.
class ScanView {
 public:
  virtual ~ScanView() = default;
  // A modal message with the system's text for an error.
  virtual void showMessage(const std::string& text) = 0;
  // Appends a drive page and returns its number (0 for the first drive page of the scan).
  virtual int createPage() = 0;
  virtual void showIdentifyData(int page, const decode::IdentifyData& identify) = 0;
  virtual void showSmartAttributes(int page, const decode::AttributeTable& table,
                                   int driveNumber) = 0;
  // The ATA handle could not be opened: by default the system's text as a message.
  virtual void showOpenFailure(int error) { showMessage(smart::systemErrorMessage(error)); }
  // Everything that was read of one NVMe drive, for its page (made by createPage just before).
  virtual void showNvmeDrive(int /*page*/, const decode::NvmeDrive& /*drive*/) {}
};

struct DeviceRecord {
  int device = 0;
  std::string name;  // the kernel's name ("sda"); empty when the driver does not say
  bool atapi = false;
  bool smartEnabled = false;
  std::optional<decode::IdentifyData> identify;
  std::optional<decode::AttributeTable> attributes;
  bool thresholdsRead = false;
};

struct ScanResult {
  bool opened = false;
  int openError = 0;
  bool timedOut = false;  // the driver gave up on a command that did not finish
  smart::GETVERSIONINPARAMS version{};
  std::vector<DeviceRecord> devices;    // present devices in device order
  std::vector<decode::NvmeDrive> nvme;  // the NVMe drives in controller order
};

// The ATA devices through `driver` (when its handle cannot be opened, the view is told and no
// ATA device is read), then, when `nvme` is given, every NVMe controller it lists: a page, the
// report section and a drive-table entry each, whatever part of the drive could be read.
ScanResult scanDrives(smart::SmartDriver& driver, ScanView& view, DriveTable& table, ReportLog& log,
                      smart::NvmeDriver* nvme = nullptr);

}  // namespace korvane
