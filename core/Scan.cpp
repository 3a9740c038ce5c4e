#include "Scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "Format.h"
#include "Health.h"
#include "NvmeDrives.h"
#include "NvmeSelfTest.h"

namespace korvane {

using namespace smart;

std::optional<DriveIdentity> driveIdentity(const decode::IdentifyData& identify,
                                           const smart::DevicePlace& place) {
  auto identity = decode::ataIdentity(identify);
  if (!isIdentifiable(identity)) return std::nullopt;
  // The port only where nothing the disk says tells it from another of its model.
  if (identity.wwn.empty() && identity.serial.empty()) identity.port = place.port;
  return identity;
}

std::optional<DriveIdentity> driveIdentity(const DeviceRecord& record) {
  if (record.atapi || !record.identify) return std::nullopt;
  return driveIdentity(*record.identify, record.place);
}

std::optional<DriveIdentity> driveIdentity(const decode::NvmeDrive& drive) {
  auto identity = decode::nvmeIdentity(drive);
  if (!isIdentifiable(identity)) return std::nullopt;
  return identity;
}

std::string describe(const ReadFailure& failure) {
  if (failure.command.empty()) return "not asked before the scan's time ran out";
  return failure.command + " failed: " + systemErrorMessage(failure.error);
}

bool describesSelfTests(const decode::SelfTestSummary& selfTests) {
  return !selfTests.supported.empty() || selfTests.running || selfTests.logRead;
}

std::vector<std::string> driveLogReportLines(const DriveLogs& logs) {
  std::vector<std::string> lines;
  if (describesSelfTests(logs.selfTests)) lines = decode::selfTestReportLines(logs.selfTests);
  if (logs.errorLog)
    for (std::string& line : decode::errorLogReportLines(*logs.errorLog))
      lines.push_back(std::move(line));
  return lines;
}

bool ScanResult::complete() const {
  return opened && !timedOut &&
         std::all_of(devices.begin(), devices.end(),
                     [](const DeviceRecord& d) { return wasRead(d); }) &&
         std::all_of(nvme.begin(), nvme.end(), [](const NvmeRecord& d) { return wasRead(d); });
}

namespace {

AlarmLimit ataAlarm(const LimitSettings& limits, const std::optional<DriveIdentity>& identity,
                    MakerLimits maker) {
  AlarmLimit alarm;
  alarm.automatic = ataAutomaticLimit(limits.criticalTemperature);
  alarm.limit = effectiveLimit(limits, identity, alarm.automatic);
  alarm.maker = maker;
  return alarm;
}

// The ATA command names a read failure gives.
constexpr const char* kPowerQuestion = "CHECK POWER MODE";
constexpr const char* kEnableCommand = "SMART ENABLE OPERATIONS";
constexpr const char* kReadDataCommand = "SMART READ DATA";
constexpr const char* kReadThresholdsCommand = "SMART READ THRESHOLDS";
constexpr const char* kSelfCheckCommand = "SMART RETURN STATUS";
constexpr const char* kReadLogCommand = "SMART READ LOG";

// A command the device itself refused (its status has ERR set: SMART not supported, say), as
// opposed to one that never reached it or got no answer.
bool refusedByDevice(const OutHeader& status) {
  return (status.DriverStatus.bIDEStatus & 0x01) != 0;
}

// Lends the scan's budget to a driver for as long as the scan runs.
template <typename Driver>
class BudgetLoan {
 public:
  BudgetLoan(Driver& driver, const ScanBudget* budget) : driver_(driver) {
    driver_.setBudget(budget);
  }
  ~BudgetLoan() { driver_.setBudget(nullptr); }
  BudgetLoan(const BudgetLoan&) = delete;
  BudgetLoan& operator=(const BudgetLoan&) = delete;

 private:
  Driver& driver_;
};

// One pass over the ATA devices through one handle.
class AtaScan {
 public:
  AtaScan(SmartDriver& driver, ScanView& view, DriveTable& table, ReportLog& log,
          const ScanOptions& options, ScanResult& result)
      : driver_(driver),
        view_(view),
        table_(table),
        log_(log),
        options_(options),
        result_(result) {}

  void run() {
    table_.slot.clear();
    table_.asleep.clear();
    table_.unread.clear();
    const BudgetLoan loan(driver_, options_.budget);
    handle_ = openSmartDevice(driver_, 0, kGenericRead | kGenericWrite);
    if (handle_ == kInvalidHandleValue) {
      result_.openError = driver_.lastError();
      result_.timedOut = result_.openError == timedOutCode();
      view_.showOpenFailure(result_.openError);
      return;
    }
    result_.opened = true;
    GETVERSIONINPARAMS& version = result_.version;
    getSmartVersion(driver_, handle_, version);  // a failure leaves the record zero: no devices
    log_.addLine(format("SMART Version %d Rev %d", {version.bVersion, version.bRevision}));
    for (const AtaDevice& present : driver_.listDevices(handle_, version)) {
      DeviceRecord& record = result_.devices.emplace_back();
      record.device = present.number;
      record.name = driver_.deviceName(handle_, present.number);
      record.atapi = present.atapi;
      record.place = driver_.devicePlace(handle_, present.number);
      if (!timedOut_ && options_.budget && options_.budget->spent()) markTimedOut();
      if (timedOut_) {
        // Listed all the same, so that no disk drops out of sight for want of time.
        record.readFailure = ReadFailure{"", timedOutCode()};
        listUnread(record);
      } else if (record.atapi) {
        readDevice(record);
      } else {
        readDisk(record);
      }
    }
    driver_.closeHandle(handle_);
  }

 private:
  static int timedOutCode() { return systemErrorCode(std::errc::timed_out); }

  // A helper that stopped answering has been ended by the driver, or the budget is spent: said
  // once, and no device after it is asked (each would only fail in turn).
  void markTimedOut() {
    timedOut_ = true;
    result_.timedOut = true;
    view_.showMessage(systemErrorMessage(timedOutCode()));
  }

  // After a failed command: true when it timed out, which ends the scan's questions.
  bool stalled() {
    if (!timedOut_ && driver_.lastError() == timedOutCode()) markTimedOut();
    return timedOut_;
  }

  // The command failed: the device keeps the first failure. True when the scan's questions end.
  bool failed(DeviceRecord& record, const char* command) {
    const int error = driver_.lastError();
    if (!record.readFailure) record.readFailure = ReadFailure{command, error};
    return stalled();
  }

  // A disk: the power question first, the one command a sleeping disk gets.
  void readDisk(DeviceRecord& record) {
    bool identityWithoutMedium = false;
    PowerAnswer power;
    if (checkPowerMode(driver_, handle_, record.device, power)) {
      record.powerMode = power.mode;
      identityWithoutMedium = power.identityWithoutMedium;
    } else if (failed(record, kPowerQuestion) || !options_.wakeDisks) {
      // Without an answer the disk may be asleep: it is sent nothing more unless waking is on.
      listUnread(record);
      return;
    } else {
      record.readFailure.reset();  // to be woken and read: what counts is whether that works
    }
    record.asleep = !options_.wakeDisks && !isAwake(record.powerMode);
    if (record.asleep)
      readSleepingDisk(record, identityWithoutMedium);
    else
      readDevice(record);
  }

  // A disk's entry in the drive table outside its slots (asleep, or not read): what is known of
  // it, and its alarm temperature.
  DriveSlot& listOutsideSlots(std::vector<DriveSlot>& entries, const DeviceRecord& record) {
    DriveSlot& entry = entries.emplace_back();
    if (record.identify) {
      entry.model = decode::identifyCaption(*record.identify);
      entry.size = record.identify->sizeGb;
    }
    entry.device = record.name;
    entry.identity = driveIdentity(record);
    entry.alarm = *record.alarm;
    return entry;
  }

  // A disk or device that could not be read at all: its page says why, with its identity where
  // the window knows it; the report says so; a disk keeps its alarm temperature and an entry in
  // the drive table.
  void listUnread(DeviceRecord& record) {
    const int page = record.page = view_.createPage();
    log_.addLine(
        format("Drive Number%d not read: %s", {record.device, describe(*record.readFailure)}));
    if (!record.atapi) {
      record.alarm = ataAlarm(options_.limits, driveIdentity(record), {});
      log_.addLine(limitReportLine(record.alarm->limit));
      listOutsideSlots(table_.unread, record).readFailure = describe(*record.readFailure);
    }
    log_.addLine("");
    // The page says why first; its limit line follows.
    view_.showReadFailure(page, record);
    if (record.alarm) view_.showTemperatureLimit(page, std::nullopt, *record.alarm);
  }

  // A sleeping disk keeps its page: its identity where it can be had without the disk, a line
  // saying it was not read, its limit. No maker's figures: the kernel would ask the disk.
  void readSleepingDisk(DeviceRecord& record, bool identityWithoutMedium) {
    const std::uint8_t i = static_cast<std::uint8_t>(record.device);
    const int page = record.page = view_.createPage();
    std::memset(&request_, 0, sizeof request_);
    identifyBuffer_.fill(0);
    std::int32_t length = 0;
    if (identityWithoutMedium &&
        identifyDrive(driver_, handle_, i, IDE_ATA_IDENTIFY, length, identifyBuffer_)) {
      record.identify = decode::decodeIdentify(identifyBuffer_);
      for (auto& line : decode::identifyReportLines(*record.identify))
        log_.addLine(std::move(line));
      view_.showIdentifyData(page, *record.identify);
    } else if (identityWithoutMedium) {
      // The kernel's copy could not be had: the disk is still reported asleep.
      stalled();
    }
    log_.addLine(format("Drive Number%d asleep (%s): SMART data not read, so as not to wake it",
                        {i, std::string(powerModeName(record.powerMode))}));
    record.alarm = ataAlarm(options_.limits, driveIdentity(record), {});
    log_.addLine(limitReportLine(record.alarm->limit));
    log_.addLine("");
    const DriveSlot& sleeping = listOutsideSlots(table_.asleep, record);
    view_.showAsleep(page, record);
    view_.showTemperatureLimit(page, sleeping.identity, *record.alarm);
  }

  // An awake disk or an optical drive: SMART enabled (disks), IDENTIFY, the attributes and
  // thresholds, the drive's own self-check, the limit. A device whose reads fail keeps its page,
  // which says why.
  void readDevice(DeviceRecord& record) {
    if (!record.atapi) enable(record);
    // A device owns a slot only when its own enable made it; the slot starts empty.
    DriveSlot* slot = record.smartEnabled ? &table_.slot.back() : nullptr;
    std::optional<int> page;
    if (!timedOut_) identify(record, slot, page);
    if (!page) page = view_.createPage();
    record.page = *page;
    if (record.smartEnabled && !timedOut_) readAttributes(record, slot, *page);
    if (record.smartEnabled && !timedOut_) askSelfCheck(record);
    if (record.smartEnabled && record.attributes && !timedOut_) readLogs(record);
    if (record.readFailure)
      log_.addLine(format("Drive Number%d: %s", {record.device, describe(*record.readFailure)}));
    if (!record.atapi) judgeLimit(record, slot);
    if (record.readFailure) {
      if (slot) {
        slot->readFailure = describe(*record.readFailure);
      } else if (!record.atapi && !record.attributes) {
        listOutsideSlots(table_.unread, record).readFailure = describe(*record.readFailure);
      }
      view_.showReadFailure(*page, record);
    }
    if (!record.atapi) view_.showTemperatureLimit(*page, driveIdentity(record), *record.alarm);
    if (record.logs) view_.showDriveLogs(*page, *record.logs);
    if (!record.atapi) judgeHealth(record, slot, *page);
    if (record.logs) reportLogs(*record.logs);
  }

  // The self-test fields of the SMART data the disk just gave, and the logs it keeps: the
  // self-test log where IDENTIFY says the disk runs self-tests or the SMART data offers one, the
  // summary error log where either says it keeps one. A disk that says nothing of either gets no
  // logs. A log the disk refuses is left out (the disk was read all the same); one that does not
  // answer in time ends the scan's questions as any command does.
  void readLogs(DeviceRecord& record) {
    const auto capabilities = decode::decodeSelfTestCapabilities(
        std::span(attributeData_).subspan(kOutHeaderSize, kSectorSize));
    const bool offersTests =
        capabilities.shortAndExtended || capabilities.conveyance || capabilities.selective;
    // IDENTIFY may have failed while the SMART data came: then the SMART data alone tells.
    const bool logsSelfTests = offersTests || (record.identify && record.identify->smartSelfTest);
    const bool logsErrors =
        capabilities.errorLogging || (record.identify && record.identify->smartErrorLogging);
    if (!logsSelfTests && !logsErrors) return;
    DriveLogs logs;
    std::optional<decode::AtaSelfTestLog> selfTestLog;
    if (logsSelfTests) {
      if (const auto sector = readLog(record, SmartLog::SelfTest))
        selfTestLog = decode::decodeAtaSelfTestLog(*sector);
    }
    if (logsErrors && !timedOut_) {
      if (const auto sector = readLog(record, SmartLog::SummaryError))
        logs.errorLog = decode::decodeAtaErrorLog(*sector);
    }
    logs.selfTests = decode::summarizeAtaSelfTests(capabilities, selfTestLog);
    record.logs = std::move(logs);
  }

  // One sector of a SMART log as far as it came (a short answer decodes as truncated); nothing
  // when the disk did not give it.
  std::optional<std::span<const std::uint8_t>> readLog(DeviceRecord& record, SmartLog log) {
    logData_.fill(0);
    std::uint32_t returned = 0;
    if (!readSmartLog(driver_, handle_, static_cast<std::uint8_t>(record.device), log, logData_,
                      returned)) {
      if (driver_.lastError() == timedOutCode()) failed(record, kReadLogCommand);
      return std::nullopt;
    }
    const std::size_t sectorBytes =
        returned > kOutHeaderSize ? std::min<std::size_t>(returned - kOutHeaderSize, kSectorSize)
                                  : 0;
    return std::span<const std::uint8_t>(logData_).subspan(kOutHeaderSize, sectorBytes);
  }

  // The report's lines of the logs, after the rest of the disk's section: the self-tests where the
  // disk says anything of them, the error log where it was read.
  void reportLogs(const DriveLogs& logs) {
    for (std::string& line : driveLogReportLines(logs)) log_.addLine(std::move(line));
  }

  // The drive's health verdict, when it could be judged: a report line, the page's verdict line,
  // the slot's for the tooltip.
  void judgeHealth(const DeviceRecord& record, DriveSlot* slot, int page) {
    const Assessment assessment = assessDrive(record);
    if (assessment.verdict == Verdict::Unknown) return;
    log_.addLine(healthReportLine(assessment));
    if (slot) {
      slot->verdict = assessment.verdict;
      slot->healthReason = assessment.reasons.empty() ? std::string() : assessment.reasons.front();
    }
    view_.showHealth(page, assessment);
  }

  void enable(DeviceRecord& record) {
    const std::uint8_t i = static_cast<std::uint8_t>(record.device);
    std::memset(&request_, 0, sizeof request_);
    OutHeader status{};
    std::uint32_t returned = 0;
    if (enableSmart(driver_, handle_, i, status, returned)) {
      log_.addLine(format("SMART Enabled on Drive: %d", {i}));
      record.smartEnabled = true;
      table_.slot.emplace_back();
      return;
    }
    // A disk that refuses SMART was read as far as it can be; one that never answered was not.
    if (!refusedByDevice(status) && failed(record, kEnableCommand)) return;
    log_.addLine(format("SMART Enable Command Failed, Drive: %d.", {i}));
    log_.addLine(format("DriverStatus: bDriverError=0x%X, bIDEStatus=0x%X",
                        {status.DriverStatus.bDriverError, status.DriverStatus.bIDEStatus}));
  }

  // The device's page, made when IDENTIFY answers.
  void identify(DeviceRecord& record, DriveSlot* slot, std::optional<int>& page) {
    const std::uint8_t command = record.atapi ? IDE_ATAPI_IDENTIFY : IDE_ATA_IDENTIFY;
    std::memset(&request_, 0, sizeof request_);
    // Zeroed per device, so a short reply is never completed with another device's bytes.
    identifyBuffer_.fill(0);
    std::int32_t length = 0;
    if (identifyDrive(driver_, handle_, static_cast<std::uint8_t>(record.device), command, length,
                      identifyBuffer_)) {
      page = view_.createPage();
      record.identify = decode::decodeIdentify(identifyBuffer_);
      for (auto& line : decode::identifyReportLines(*record.identify))
        log_.addLine(std::move(line));
      if (slot) {
        slot->model = decode::identifyCaption(*record.identify);
        slot->size = record.identify->sizeGb;
      }
      view_.showIdentifyData(*page, *record.identify);
    } else {
      failed(record, record.atapi ? "IDENTIFY PACKET DEVICE" : "IDENTIFY DEVICE");
    }
    log_.addLine("");
  }

  void readAttributes(DeviceRecord& record, DriveSlot* slot, int page) {
    const std::uint8_t i = static_cast<std::uint8_t>(record.device);
    // Zeroed whole, so a failed read never shows an earlier device's data.
    attributeData_.fill(0);
    thresholdData_.fill(0);
    if (!readSmartAttributes(driver_, handle_, request_, attributeData_, i)) {
      failed(record, kReadDataCommand);
      return;
    }
    record.thresholdsRead = readSmartThresholds(driver_, handle_, request_, thresholdData_, i);
    // Said naming the disk: the message may be all that tells which one.
    if (!record.thresholdsRead && !failed(record, kReadThresholdsCommand))
      view_.showMessage(
          format("%s: %s failed: %s",
                 {record.name.empty() ? "Drive " + std::to_string(i) : record.name,
                  std::string(kReadThresholdsCommand), systemErrorMessage(driver_.lastError())}));
    record.attributes = decode::decodeAttributes(std::span(attributeData_).subspan(kOutHeaderSize),
                                                 std::span(thresholdData_).subspan(kOutHeaderSize));
    for (auto& line : decode::attributeReportLines(*record.attributes, i))
      log_.addLine(std::move(line));
    if (record.attributes->temperature && slot) slot->temperature = *record.attributes->temperature;
    view_.showSmartAttributes(page, *record.attributes, i);
  }

  // SMART RETURN STATUS, asked of a disk with SMART on (awake, or woken on purpose). A disk that
  // refuses it or answers without its registers was read all the same, with the verdict
  // unknown; one that does not answer in time ends the scan's questions as any command does.
  void askSelfCheck(DeviceRecord& record) {
    SelfCheck check = SelfCheck::Unknown;
    if (returnSmartStatus(driver_, handle_, static_cast<std::uint8_t>(record.device), check)) {
      record.selfCheck = check;
    } else if (driver_.lastError() == timedOutCode()) {
      failed(record, kSelfCheckCommand);
    }
  }

  // The disk's alarm temperature, with its maker's figures where the kernel has them (not asked
  // once the scan's time is up: the kernel would ask the disk).
  void judgeLimit(DeviceRecord& record, DriveSlot* slot) {
    const auto identity = driveIdentity(record);
    const auto device = static_cast<std::uint8_t>(record.device);
    const MakerLimits maker =
        timedOut_ ? MakerLimits{} : makerLimits(driver_.diskTemperatureLimits(handle_, device));
    record.alarm = ataAlarm(options_.limits, identity, maker);
    log_.addLine(limitReportLine(record.alarm->limit));
    if (slot) {
      slot->device = record.name;
      slot->identity = identity;
      slot->alarm = *record.alarm;
    }
  }

  SmartDriver& driver_;
  ScanView& view_;
  DriveTable& table_;
  ReportLog& log_;
  const ScanOptions& options_;
  ScanResult& result_;
  Handle handle_ = kInvalidHandleValue;
  bool timedOut_ = false;
  std::array<std::uint8_t, kSectorSize> identifyBuffer_{};
  std::array<std::uint8_t, kOutBufferSize> attributeData_{};
  std::array<std::uint8_t, kOutBufferSize> thresholdData_{};
  std::array<std::uint8_t, kOutBufferSize> logData_{};
  SENDCMDINPARAMS request_{};
};

std::uint64_t clampTo64(decode::Uint128 value) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return value > kMax ? kMax : static_cast<std::uint64_t>(value);
}

// What an NVMe drive says of its self-tests and errors: what Identify Controller offers and, where
// the controller takes the Device Self-test command (OACS bit 4), its self-test log; the error
// information log entries its health log counts. Nothing when neither Identify Controller nor the
// health log could be read. A self-test log that does not come is left out, but one that timed out
// leaves the drive not read whole.
std::optional<DriveLogs> readNvmeLogs(NvmeDriver& nvme, const NvmeDriveRead& read,
                                      NvmeRecord& drive) {
  if (!read.identifyController.ok() && !drive.health) return std::nullopt;
  DriveLogs logs;
  if (read.identifyController.ok()) {
    const auto controller = decode::decodeIdentifyController(read.identifyController.bytes);
    std::optional<decode::NvmeSelfTestLog> selfTestLog;
    if (controller.selfTestSupported()) {
      const NvmeReply reply = nvme.selfTestLog(read.controller);
      if (reply.ok()) {
        selfTestLog = decode::decodeNvmeSelfTestLog(reply.bytes);
      } else if (reply.error == systemErrorCode(std::errc::timed_out)) {
        drive.status += (drive.status.empty() ? "" : "; ") +
                        std::string("The self-test log could not be read (") +
                        systemErrorMessage(reply.error) + ")";
      }
    }
    logs.selfTests = decode::summarizeNvmeSelfTests(controller, selfTestLog);
  }
  if (drive.health) logs.nvmeErrorEntries = clampTo64(drive.health->errorLogEntries);
  return logs;
}

void scanNvmeDrives(NvmeDriver& nvme, ScanView& view, DriveTable& table, ReportLog& log,
                    const ScanOptions& options, ScanResult& result) {
  const BudgetLoan loan(nvme, options.budget);
  for (const std::string& controller : nvme.enumerateControllers()) {
    const NvmeDriveRead read = readNvmeDrive(nvme, controller);
    NvmeRecord& drive = result.nvme.emplace_back(NvmeRecord{makeNvmeDrive(read), {}, -1, {}});
    drive.logs = readNvmeLogs(nvme, read, drive);
    const auto identity = driveIdentity(drive);
    drive.alarm.automatic =
        nvmeAutomaticLimit(drive.warningTemperature, drive.kernelWarningTemperature);
    drive.alarm.limit = effectiveLimit(options.limits, identity, drive.alarm.automatic);
    // The limit and the health verdict end the drive's section, before its closing empty line.
    const Assessment assessment = assessDrive(drive);
    std::vector<std::string> lines = decode::nvmeReportLines(drive);
    lines.insert(lines.end() - 1, limitReportLine(drive.alarm.limit));
    if (assessment.verdict != Verdict::Unknown)
      lines.insert(lines.end() - 1, healthReportLine(assessment));
    // The logs after the rest of the section.
    if (drive.logs)
      for (std::string& line : driveLogReportLines(*drive.logs)) lines.push_back(std::move(line));
    for (auto& line : lines) log.addLine(std::move(line));
    DriveSlot& slot = table.nvme.emplace_back();
    slot.model = decode::nvmeCaption(drive);
    slot.size = decode::gigabytes(drive.capacityBytes.value_or(0));
    slot.temperature = drive.temperature.value_or(0);
    slot.device = drive.controller;
    slot.identity = identity;
    slot.alarm = drive.alarm;
    slot.verdict = assessment.verdict;
    if (!assessment.reasons.empty()) slot.healthReason = assessment.reasons.front();
    const int page = drive.page = view.createPage();
    view.showNvmeDrive(page, drive);
    view.showTemperatureLimit(page, identity, drive.alarm);
    if (drive.logs) view.showDriveLogs(page, *drive.logs);
    if (assessment.verdict != Verdict::Unknown) view.showHealth(page, assessment);
  }
  nvme.endSession();
}

}  // namespace

ScanResult scanDrives(SmartDriver& driver, ScanView& view, DriveTable& table, ReportLog& log,
                      NvmeDriver* nvme, const ScanOptions& options) {
  ScanResult result;
  AtaScan(driver, view, table, log, options, result).run();
  table.nvme.clear();
  if (nvme) scanNvmeDrives(*nvme, view, table, log, options, result);
  return result;
}

}  // namespace korvane
