// The drive scan: one pass over the devices the SMART driver reports, through one handle, then
// over the NVMe controllers the NVMe driver lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Attributes.h"
#include "DriveTable.h"
#include "ErrorLog.h"
#include "Identify.h"
#include "Ioctl.h"
#include "Nvme.h"
#include "NvmeDriver.h"
#include "PowerMode.h"
#include "ReportLog.h"
#include "ScanBudget.h"
#include "SelfCheck.h"
#include "SelfTests.h"
#include "TemperatureLimits.h"

namespace korvane {

// Why a device could not be read whole: the command that failed and the system's error number.
// A device the scan had no time left for was not asked at all: no command, and the error
// ETIMEDOUT.
struct ReadFailure {
  std::string command;  // "CHECK POWER MODE", "SMART READ DATA"...
  int error = 0;
  friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
};

// "SMART READ DATA failed: Input/output error", "not asked before the scan's time ran out".
std::string describe(const ReadFailure& failure);

struct DeviceRecord;
struct Assessment;

// What a drive says of its self-tests and errors, for its page, the report, the JSON and the
// metrics: what was read of it this scan.
struct DriveLogs {
  // The tests it offers and their lengths, the one running, and its self-test log.
  decode::SelfTestSummary selfTests;
  // ATA: the summary error log, for a disk that keeps one and answered.
  std::optional<decode::AtaErrorLog> errorLog;
  // NVMe: the number of error information log entries the health log counts.
  std::optional<std::uint64_t> nvmeErrorEntries;
};

// Whether a drive says anything of its self-tests: it offers one, runs one, or its log was read.
bool describesSelfTests(const decode::SelfTestSummary& selfTests);
// The report's lines of a drive's logs, after the rest of its section: its self-tests where it
// describes them (selfTestReportLines), its ATA error log where it was read
// (errorLogReportLines). An NVMe drive's error entry count is among its health log's lines.
std::vector<std::string> driveLogReportLines(const DriveLogs& logs);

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
  // The disk of the page is asleep and was not read; `device.identify` is its identity when it
  // could be had without waking it (shown through showIdentifyData before).
  virtual void showAsleep(int /*page*/, const DeviceRecord& /*device*/) {}
  // The drive's alarm temperature and where it comes from; `identity` is what a value of the
  // user's own for it is kept by (nothing when the drive cannot be told from another).
  virtual void showTemperatureLimit(int /*page*/, const std::optional<DriveIdentity>& /*identity*/,
                                    const AlarmLimit& /*alarm*/) {}
  // The device of the page could not be read whole: `device` says what was read of it (its
  // identity and attributes when they came) and what failed.
  virtual void showReadFailure(int /*page*/, const DeviceRecord& /*device*/) {}
  // The drive's health verdict and its reasons (Health.h), for a drive whose health could be
  // judged; given after its limit.
  virtual void showHealth(int /*page*/, const Assessment& /*assessment*/) {}
  // The drive's self-tests and error log, for a drive whose logs were read; given before its
  // health.
  virtual void showDriveLogs(int /*page*/, const DriveLogs& /*logs*/) {}
};

struct ScanOptions {
  // Read a disk found in standby (or not answering the power question) all the same, waking it.
  bool wakeDisks = false;
  // The critical temperature of the options and the user's own value for some drives.
  LimitSettings limits;
  // The time the scan may take in all (null: no bound but each answer's own deadline). Once it
  // is spent no drive is asked anything more, and the drives not asked are listed as not read.
  const smart::ScanBudget* budget = nullptr;
};

struct DeviceRecord {
  int device = 0;
  // The page the scan made for the device (ScanView::createPage's number): every consumer finds
  // the device's page by it, never by counting.
  int page = -1;
  std::string name;  // the kernel's name ("sda"); empty when the driver does not say
  bool atapi = false;
  smart::DevicePlace place;  // behind a USB bridge or not, and its port
  bool smartEnabled = false;
  std::optional<decode::IdentifyData> identify;
  std::optional<decode::AttributeTable> attributes;
  bool thresholdsRead = false;
  // ATA disks only: the answer to the power question asked before anything else.
  smart::PowerMode powerMode = smart::PowerMode::Unknown;
  bool asleep = false;  // found asleep and, as the options said, sent nothing more
  // The drive's answer to SMART RETURN STATUS, asked of a disk with SMART on after its data;
  // Unknown when not asked or not answered (which leaves the read whole, unless the command
  // timed out: then it is the read failure, as for any command).
  smart::SelfCheck selfCheck = smart::SelfCheck::Unknown;
  std::optional<AlarmLimit> alarm;  // every device but an ATAPI one
  // The first command that failed where the device should have answered; nothing when it was
  // read whole (a sleeping disk left alone, or a disk that refuses SMART, was).
  std::optional<ReadFailure> readFailure;
  // The self-test fields of the SMART data and the logs, for a disk with SMART on whose data was
  // read and that offers a self-test or keeps a log (its IDENTIFY data or SMART data says so).
  std::optional<DriveLogs> logs;
};

// An NVMe drive as the scan knows it: what was read of it and its alarm temperature.
struct NvmeRecord : decode::NvmeDrive {
  AlarmLimit alarm;
  int page = -1;  // the page the scan made for the drive, as DeviceRecord::page
  // What its Identify Controller and self-test log say of its self-tests, and its health log's
  // error entry count; nothing when neither Identify Controller nor the health log was read.
  std::optional<DriveLogs> logs;
};

// The identity a drive's history, own settings and notices are kept by (DriveIdentity.h): its
// World Wide Name, else its model and serial number, else, for a disk that reports neither, its
// model and port; nothing when it cannot be told from another (an optical drive, a disk not
// identified). The one definition every part of the program keys drives by.
std::optional<DriveIdentity> driveIdentity(const DeviceRecord& record);
std::optional<DriveIdentity> driveIdentity(const decode::NvmeDrive& drive);
// A disk's, from IDENTIFY data read now or earlier, and where it is plugged in.
std::optional<DriveIdentity> driveIdentity(const decode::IdentifyData& identify,
                                           const smart::DevicePlace& place);

struct ScanResult {
  bool opened = false;
  int openError = 0;
  // The driver gave up on a command that did not finish, or the scan's budget was spent.
  bool timedOut = false;
  smart::GETVERSIONINPARAMS version{};
  std::vector<DeviceRecord> devices;  // present devices in device order
  std::vector<NvmeRecord> nvme;       // the NVMe drives in controller order

  // Every drive was read as far as the scan meant to: the ATA devices could be asked, nothing
  // timed out, no device has a read failure and every NVMe drive was read whole.
  bool complete() const;
};

// Whether a drive was read as far as the scan meant to. An optical drive carries no health data:
// one that could not be identified (its user is not in the cdrom group) is listed with why, but
// leaves the scan whole.
inline bool wasRead(const DeviceRecord& device) {
  return device.atapi || !device.readFailure;
}
inline bool wasRead(const NvmeRecord& drive) {
  return drive.status.empty();
}

// The ATA devices through `driver` (when its handle cannot be opened, the view is told and no
// ATA device is read), then, when `nvme` is given, every NVMe controller it lists: a page, the
// report section and a drive-table entry each, whatever part of the drive could be read. Each ATA
// disk is first asked its power mode (CHECK POWER MODE, which never spins a disk up); a disk in
// standby or sleep, or one that does not answer, is sent nothing more unless options.wakeDisks
// is set (IDENTIFY only when the driver answers it without the disk). A disk read with SMART on
// is asked SMART RETURN STATUS after its attributes and thresholds (DeviceRecord::selfCheck), then
// for the self-test and summary error logs it keeps (DeviceRecord::logs); an NVMe drive whose
// controller takes Device Self-test for its self-test log (NvmeRecord::logs).
// ATAPI drives and NVMe drives are not asked. Every drive but an ATAPI one is given its alarm
// temperature (see TemperatureLimits.h), shown on its page and written in its report section; an
// awake disk's maker's figures are asked of the kernel, a sleeping disk's are not (the kernel would
// ask the disk).
//
// Every device the driver lists is listed, read or not: a device whose reads failed keeps its
// page, report section and (a disk) drive-table entry with why (ReadFailure); a disk that did not
// answer the power question is sent nothing more unless waking is on. Once a command times out or
// the budget is spent, the view is told once and the devices after it are listed as not asked.
ScanResult scanDrives(smart::SmartDriver& driver, ScanView& view, DriveTable& table, ReportLog& log,
                      smart::NvmeDriver* nvme = nullptr, const ScanOptions& options = {});

}  // namespace korvane
