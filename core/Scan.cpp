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

void scanAtaDrives(SmartDriver& driver, ScanView& view, DriveTable& table, ReportLog& log,
                   const ScanOptions& options, ScanResult& result) {
  table.driveCount = 0;
  table.asleep.clear();
  std::array<std::uint8_t, kSectorSize> identifyBuffer{};
  std::array<std::uint8_t, kOutBufferSize> attributeData{};
  std::array<std::uint8_t, kOutBufferSize> thresholdData{};
  SENDCMDINPARAMS request{};
  unsigned enabledMask = 0;

  const Handle handle = openSmartDevice(driver, 0, kGenericRead | kGenericWrite);
  if (handle == kInvalidHandleValue) {
    result.openError = driver.lastError();
    view.showOpenFailure(result.openError);
    return;
  }
  result.opened = true;

  GETVERSIONINPARAMS& version = result.version;
  getSmartVersion(driver, handle, version);  // a failure leaves the record zero: no devices
  log.addLine(format("SMART Version %d Rev %d", {version.bVersion, version.bRevision}));

  // A helper that stopped answering has been ended by the driver: said once, and no device
  // after it is asked (each would only fail in turn).
  bool timedOut = false;
  auto stalled = [&] {
    if (timedOut || driver.lastError() != systemErrorCode(std::errc::timed_out)) return timedOut;
    timedOut = true;
    result.timedOut = true;
    view.showMessage(systemErrorMessage(systemErrorCode(std::errc::timed_out)));
    return true;
  };

  for (std::uint8_t i = 0; i < 4 && !timedOut; ++i) {
    if ((version.bIDEDeviceMap & (1u << i)) == 0) continue;
    DeviceRecord& record = result.devices.emplace_back();
    record.device = i;
    record.name = driver.deviceName(handle, i);
    record.atapi = (version.bIDEDeviceMap & (1u << (i + 4))) != 0;

    // The power question comes first: it is the one command a sleeping disk gets.
    bool identityWithoutMedium = false;
    if (!record.atapi) {
      PowerAnswer power;
      if (checkPowerMode(driver, handle, i, power)) {
        record.powerMode = power.mode;
        identityWithoutMedium = power.identityWithoutMedium;
      } else if (stalled()) {
        break;
      }
      record.asleep = !options.wakeDisks && !isAwake(record.powerMode);
    }
    if (record.asleep) {
      const int page = view.createPage();
      std::memset(&request, 0, sizeof request);
      identifyBuffer.fill(0);
      std::int32_t length = 0;
      if (identityWithoutMedium &&
          identifyDrive(driver, handle, i, IDE_ATA_IDENTIFY, length, identifyBuffer)) {
        record.identify = decode::decodeIdentify(identifyBuffer);
        for (auto& line : decode::identifyReportLines(*record.identify))
          log.addLine(std::move(line));
        view.showIdentifyData(page, *record.identify);
      }
      // A helper that stopped answering ends the scan, but this disk is still reported asleep.
      const bool stop = identityWithoutMedium && !record.identify && stalled();
      log.addLine(format("Drive Number%d asleep (%s): SMART data not read, so as not to wake it",
                         {i, std::string(powerModeName(record.powerMode))}));
      // No maker's figures: the kernel would ask the disk for them.
      record.alarm = ataAlarm(options.limits, driveIdentity(record), {});
      log.addLine(limitReportLine(record.alarm->limit));
      log.addLine("");
      DriveSlot& sleeping = table.asleep.emplace_back();
      if (record.identify) {
        sleeping.model = decode::identifyCaption(*record.identify);
        sleeping.size = record.identify->sizeGb;
      }
      sleeping.device = record.name;
      sleeping.identity = driveIdentity(record);
      sleeping.alarm = *record.alarm;
      view.showAsleep(page, i, record.identify ? &*record.identify : nullptr);
      view.showTemperatureLimit(page, sleeping.identity, *record.alarm);
      if (stop) break;
      continue;
    }

    if (!record.atapi) {
      std::memset(&request, 0, sizeof request);
      OutHeader status{};
      std::uint32_t returned = 0;
      if (enableSmart(driver, handle, i, status, returned)) {
        log.addLine(format("SMART Enabled on Drive: %d", {i}));
        enabledMask |= 1u << i;
        record.smartEnabled = true;
        ++table.driveCount;
      } else if (stalled()) {
        break;
      } else {
        log.addLine(format("SMART Enable Command Failed, Drive: %d.", {i}));
        log.addLine(format("DriverStatus: bDriverError=0x%X, bIDEStatus=0x%X",
                           {status.DriverStatus.bDriverError, status.DriverStatus.bIDEStatus}));
      }
    }
    // A device owns the slot driveCount only when its own enable raised it. The slot starts
    // empty: a read that fails below must never leave the temperature, model or size of the
    // device that had the slot at an earlier scan (or of this one, from then) on show.
    DriveSlot* slot = record.smartEnabled && table.driveCount <= DriveTable::kSlots
                          ? &table.slot[static_cast<std::size_t>(table.driveCount - 1)]
                          : nullptr;
    if (slot) *slot = DriveSlot{};

    const std::uint8_t command = record.atapi ? IDE_ATAPI_IDENTIFY : IDE_ATA_IDENTIFY;
    std::memset(&request, 0, sizeof request);
    // Zeroed per device, so a short reply is never completed with another device's bytes.
    identifyBuffer.fill(0);
    std::int32_t length = 0;
    std::optional<int> page;
    if (identifyDrive(driver, handle, i, command, length, identifyBuffer)) {
      page = view.createPage();
      record.identify = decode::decodeIdentify(identifyBuffer);
      for (auto& line : decode::identifyReportLines(*record.identify)) log.addLine(std::move(line));
      if (slot) {
        slot->model = decode::identifyCaption(*record.identify);
        slot->size = record.identify->sizeGb;
      }
      view.showIdentifyData(*page, *record.identify);
    } else if (stalled()) {
      break;
    }
    log.addLine("");

    if (enabledMask & (1u << i)) {
      // Zeroed whole, so a failed read never shows an earlier device's data.
      attributeData.fill(0);
      thresholdData.fill(0);
      const bool ok = readSmartAttributes(driver, handle, request, attributeData, i);
      if (ok) {
        record.thresholdsRead = readSmartThresholds(driver, handle, request, thresholdData, i);
        if (!record.thresholdsRead && !stalled())
          view.showMessage(systemErrorMessage(driver.lastError()));
        record.attributes =
            decode::decodeAttributes(std::span(attributeData).subspan(kOutHeaderSize),
                                     std::span(thresholdData).subspan(kOutHeaderSize));
        for (auto& line : decode::attributeReportLines(*record.attributes, i))
          log.addLine(std::move(line));
        if (record.attributes->temperature && slot)
          slot->temperature = *record.attributes->temperature;
        // The list goes only on this device's own page.
        if (page) view.showSmartAttributes(*page, *record.attributes, i);
      }
    }
    if (!record.atapi) {
      const auto identity = driveIdentity(record);
      record.alarm =
          ataAlarm(options.limits, identity, makerLimits(driver.diskTemperatureLimits(handle, i)));
      log.addLine(limitReportLine(record.alarm->limit));
      if (slot) {
        slot->device = record.name;
        slot->identity = identity;
        slot->alarm = *record.alarm;
      }
      if (page) view.showTemperatureLimit(*page, identity, *record.alarm);
    }
  }
  driver.closeHandle(handle);
}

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
  scanAtaDrives(driver, view, table, log, options, result);
  table.nvme.clear();
  if (nvme) scanNvmeDrives(*nvme, view, table, log, options, result);
  return result;
}

}  // namespace korvane
