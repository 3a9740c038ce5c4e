#include "Scan.h"

#include <array>
#include <cstring>

#include "Format.h"
#include "NvmeDrives.h"

namespace korvane {

using namespace smart;

std::optional<DriveIdentity> driveIdentity(const DeviceRecord& record) {
  if (record.atapi || !record.identify) return std::nullopt;
  auto identity = decode::ataIdentity(*record.identify);
  if (!isIdentifiable(identity)) return std::nullopt;
  return identity;
}

std::optional<DriveIdentity> driveIdentity(const decode::NvmeDrive& drive) {
  auto identity = decode::nvmeIdentity(drive);
  if (!isIdentifiable(identity)) return std::nullopt;
  return identity;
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
    table_.driveCount = 0;
    table_.asleep.clear();
    handle_ = openSmartDevice(driver_, 0, kGenericRead | kGenericWrite);
    if (handle_ == kInvalidHandleValue) {
      result_.openError = driver_.lastError();
      view_.showOpenFailure(result_.openError);
      return;
    }
    result_.opened = true;
    GETVERSIONINPARAMS& version = result_.version;
    getSmartVersion(driver_, handle_, version);  // a failure leaves the record zero: no devices
    log_.addLine(format("SMART Version %d Rev %d", {version.bVersion, version.bRevision}));
    for (std::uint8_t i = 0; i < 4 && !timedOut_; ++i) {
      if ((version.bIDEDeviceMap & (1u << i)) == 0) continue;
      DeviceRecord& record = result_.devices.emplace_back();
      record.device = i;
      record.name = driver_.deviceName(handle_, i);
      record.atapi = (version.bIDEDeviceMap & (1u << (i + 4))) != 0;
      const bool goOn = record.atapi ? readDevice(record) : readDisk(record);
      if (!goOn) break;
    }
    driver_.closeHandle(handle_);
  }

 private:
  // A helper that stopped answering has been ended by the driver: said once, and no device after
  // it is asked (each would only fail in turn).
  bool stalled() {
    if (timedOut_ || driver_.lastError() != systemErrorCode(std::errc::timed_out)) return timedOut_;
    timedOut_ = true;
    result_.timedOut = true;
    view_.showMessage(systemErrorMessage(systemErrorCode(std::errc::timed_out)));
    return true;
  }

  // A disk: the power question first, the one command a sleeping disk gets. False when the scan
  // ends here.
  bool readDisk(DeviceRecord& record) {
    bool identityWithoutMedium = false;
    PowerAnswer power;
    if (checkPowerMode(driver_, handle_, record.device, power)) {
      record.powerMode = power.mode;
      identityWithoutMedium = power.identityWithoutMedium;
    } else if (stalled()) {
      return false;
    }
    record.asleep = !options_.wakeDisks && !isAwake(record.powerMode);
    return record.asleep ? readSleepingDisk(record, identityWithoutMedium) : readDevice(record);
  }

  // A sleeping disk keeps its page: its identity where it can be had without the disk, a line
  // saying it was not read, its limit. No maker's figures: the kernel would ask the disk.
  bool readSleepingDisk(DeviceRecord& record, bool identityWithoutMedium) {
    const std::uint8_t i = static_cast<std::uint8_t>(record.device);
    const int page = view_.createPage();
    std::memset(&request_, 0, sizeof request_);
    identifyBuffer_.fill(0);
    std::int32_t length = 0;
    if (identityWithoutMedium &&
        identifyDrive(driver_, handle_, i, IDE_ATA_IDENTIFY, length, identifyBuffer_)) {
      record.identify = decode::decodeIdentify(identifyBuffer_);
      for (auto& line : decode::identifyReportLines(*record.identify))
        log_.addLine(std::move(line));
      view_.showIdentifyData(page, *record.identify);
    }
    // A helper that stopped answering ends the scan, but this disk is still reported asleep.
    const bool stop = identityWithoutMedium && !record.identify && stalled();
    log_.addLine(format("Drive Number%d asleep (%s): SMART data not read, so as not to wake it",
                        {i, std::string(powerModeName(record.powerMode))}));
    record.alarm = ataAlarm(options_.limits, driveIdentity(record), {});
    log_.addLine(limitReportLine(record.alarm->limit));
    log_.addLine("");
    DriveSlot& sleeping = table_.asleep.emplace_back();
    if (record.identify) {
      sleeping.model = decode::identifyCaption(*record.identify);
      sleeping.size = record.identify->sizeGb;
    }
    sleeping.device = record.name;
    sleeping.identity = driveIdentity(record);
    sleeping.alarm = *record.alarm;
    view_.showAsleep(page, i, record.identify ? &*record.identify : nullptr);
    view_.showTemperatureLimit(page, sleeping.identity, *record.alarm);
    return !stop;
  }

  // An awake disk or an optical drive: SMART enabled (disks), IDENTIFY, the attributes and
  // thresholds, the limit. False when the scan ends here.
  bool readDevice(DeviceRecord& record) {
    if (!record.atapi && !enable(record)) return false;
    // A device owns the slot driveCount only when its own enable raised it. The slot starts
    // empty: a read that fails below must never leave the temperature, model or size of the
    // device that had the slot at an earlier scan (or of this one, from then) on show.
    DriveSlot* slot = record.smartEnabled && table_.driveCount <= DriveTable::kSlots
                          ? &table_.slot[static_cast<std::size_t>(table_.driveCount - 1)]
                          : nullptr;
    if (slot) *slot = DriveSlot{};
    std::optional<int> page;
    if (!identify(record, slot, page)) return false;
    if (record.smartEnabled) readAttributes(record, slot, page);
    if (!record.atapi) judgeLimit(record, slot, page);
    return true;
  }

  // False when the helper stopped answering.
  bool enable(DeviceRecord& record) {
    const std::uint8_t i = static_cast<std::uint8_t>(record.device);
    std::memset(&request_, 0, sizeof request_);
    OutHeader status{};
    std::uint32_t returned = 0;
    if (enableSmart(driver_, handle_, i, status, returned)) {
      log_.addLine(format("SMART Enabled on Drive: %d", {i}));
      record.smartEnabled = true;
      ++table_.driveCount;
    } else if (stalled()) {
      return false;
    } else {
      log_.addLine(format("SMART Enable Command Failed, Drive: %d.", {i}));
      log_.addLine(format("DriverStatus: bDriverError=0x%X, bIDEStatus=0x%X",
                          {status.DriverStatus.bDriverError, status.DriverStatus.bIDEStatus}));
    }
    return true;
  }

  // The device's page, made when IDENTIFY answers. False when the helper stopped answering.
  bool identify(DeviceRecord& record, DriveSlot* slot, std::optional<int>& page) {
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
    } else if (stalled()) {
      return false;
    }
    log_.addLine("");
    return true;
  }

  void readAttributes(DeviceRecord& record, DriveSlot* slot, const std::optional<int>& page) {
    const std::uint8_t i = static_cast<std::uint8_t>(record.device);
    // Zeroed whole, so a failed read never shows an earlier device's data.
    attributeData_.fill(0);
    thresholdData_.fill(0);
    if (!readSmartAttributes(driver_, handle_, request_, attributeData_, i)) return;
    record.thresholdsRead = readSmartThresholds(driver_, handle_, request_, thresholdData_, i);
    if (!record.thresholdsRead && !stalled())
      view_.showMessage(systemErrorMessage(driver_.lastError()));
    record.attributes = decode::decodeAttributes(std::span(attributeData_).subspan(kOutHeaderSize),
                                                 std::span(thresholdData_).subspan(kOutHeaderSize));
    for (auto& line : decode::attributeReportLines(*record.attributes, i))
      log_.addLine(std::move(line));
    if (record.attributes->temperature && slot) slot->temperature = *record.attributes->temperature;
    // The list goes only on this device's own page.
    if (page) view_.showSmartAttributes(*page, *record.attributes, i);
  }

  // The disk's alarm temperature, with its maker's figures where the kernel has them.
  void judgeLimit(DeviceRecord& record, DriveSlot* slot, const std::optional<int>& page) {
    const auto identity = driveIdentity(record);
    const auto device = static_cast<std::uint8_t>(record.device);
    record.alarm = ataAlarm(options_.limits, identity,
                            makerLimits(driver_.diskTemperatureLimits(handle_, device)));
    log_.addLine(limitReportLine(record.alarm->limit));
    if (slot) {
      slot->device = record.name;
      slot->identity = identity;
      slot->alarm = *record.alarm;
    }
    if (page) view_.showTemperatureLimit(*page, identity, *record.alarm);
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
  SENDCMDINPARAMS request_{};
};

void scanNvmeDrives(NvmeDriver& nvme, ScanView& view, DriveTable& table, ReportLog& log,
                    const ScanOptions& options, ScanResult& result) {
  for (const std::string& controller : nvme.enumerateControllers()) {
    NvmeRecord& drive =
        result.nvme.emplace_back(NvmeRecord{makeNvmeDrive(readNvmeDrive(nvme, controller)), {}});
    const auto identity = driveIdentity(drive);
    drive.alarm.automatic =
        nvmeAutomaticLimit(drive.warningTemperature, drive.kernelWarningTemperature);
    drive.alarm.limit = effectiveLimit(options.limits, identity, drive.alarm.automatic);
    // The limit ends the drive's section, before its closing empty line.
    std::vector<std::string> lines = decode::nvmeReportLines(drive);
    lines.insert(lines.end() - 1, limitReportLine(drive.alarm.limit));
    for (auto& line : lines) log.addLine(std::move(line));
    DriveSlot& slot = table.nvme.emplace_back();
    slot.model = decode::nvmeCaption(drive);
    slot.size = decode::gigabytes(drive.capacityBytes.value_or(0));
    slot.temperature = drive.temperature.value_or(0);
    slot.device = drive.controller;
    slot.identity = identity;
    slot.alarm = drive.alarm;
    const int page = view.createPage();
    view.showNvmeDrive(page, drive);
    view.showTemperatureLimit(page, identity, drive.alarm);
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
