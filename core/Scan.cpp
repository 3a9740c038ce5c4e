#include "Scan.h"

#include <array>
#include <cstring>

#include "Format.h"

namespace korvane {

using namespace smart;

ScanResult ScanDrives(SmartDriver& driver, ScanView& view, DriveTable& table, ReportLog& log) {
  ScanResult result;
  table.DriveCount = 0;
  std::array<std::uint8_t, kSectorSize> identifyBuffer{};
  std::array<std::uint8_t, kOutBufferSize> attributeData{};
  std::array<std::uint8_t, kOutBufferSize> thresholdData{};
  SENDCMDINPARAMS request{};
  unsigned enabledMask = 0;

  const Handle handle = OpenSmartDevice(driver, 0, kGenericRead | kGenericWrite);
  if (handle == kInvalidHandleValue) {
    result.openError = driver.LastError();
    view.ShowMessage(SystemErrorMessage(result.openError));
    return result;
  }
  result.opened = true;

  GETVERSIONINPARAMS& version = result.version;
  GetSmartVersion(driver, handle, version);  // a failure leaves the record zero: no devices
  log.AddReportLine(Format("SMART Version %d Rev %d", {version.bVersion, version.bRevision}));

  for (std::uint8_t i = 0; i < 4; ++i) {
    if ((version.bIDEDeviceMap & (1u << i)) == 0) continue;
    DeviceRecord& record = result.devices.emplace_back();
    record.device = i;
    record.atapi = (version.bIDEDeviceMap & (1u << (i + 4))) != 0;

    if (!record.atapi) {
      std::memset(&request, 0, sizeof request);
      OutHeader status{};
      std::uint32_t returned = 0;
      if (EnableSmart(driver, handle, i, status, returned)) {
        log.AddReportLine(Format("SMART Enabled on Drive: %d", {i}));
        enabledMask |= 1u << i;
        record.smartEnabled = true;
        ++table.DriveCount;
      } else {
        log.AddReportLine(Format("SMART Enable Command Failed, Drive: %d.", {i}));
        log.AddReportLine(
            Format("DriverStatus: bDriverError=0x%X, bIDEStatus=0x%X",
                   {status.DriverStatus.bDriverError, status.DriverStatus.bIDEStatus}));
      }
    }
    // A device owns the slot DriveCount only when its own enable raised it.
    TDriveInfo* slot = record.smartEnabled ? &table.DriveInfo[table.DriveCount] : nullptr;

    const std::uint8_t command = record.atapi ? IDE_ATAPI_IDENTIFY : IDE_ATA_IDENTIFY;
    std::memset(&request, 0, sizeof request);
    // Zeroed per device, so a short reply is never completed with another device's bytes.
    identifyBuffer.fill(0);
    std::int32_t length = 0;
    std::optional<int> page;
    if (IdentifyDrive(driver, handle, i, command, length, identifyBuffer)) {
      page = view.CreatePage();
      record.identify = decode::DecodeIdentify(identifyBuffer);
      for (auto& line : decode::IdentifyReportLines(*record.identify))
        log.AddReportLine(std::move(line));
      if (slot) {
        slot->Model = decode::IdentifyCaption(*record.identify);
        slot->Size = record.identify->sizeGb;
      }
      view.ShowIdentifyData(*page, *record.identify);
    }
    log.AddReportLine("");

    if (enabledMask & (1u << i)) {
      // Zeroed whole, so a failed read never shows an earlier device's data.
      attributeData.fill(0);
      thresholdData.fill(0);
      const bool ok = ReadSmartAttributes(driver, handle, request, attributeData, i);
      if (ok) {
        record.thresholdsRead = ReadSmartThresholds(driver, handle, request, thresholdData, i);
        if (!record.thresholdsRead) view.ShowMessage(SystemErrorMessage(driver.LastError()));
        record.attributes =
            decode::DecodeAttributes(std::span(attributeData).subspan(kOutHeaderSize),
                                     std::span(thresholdData).subspan(kOutHeaderSize));
        for (auto& line : decode::AttributeReportLines(*record.attributes, i))
          log.AddReportLine(std::move(line));
        if (record.attributes->temperature && slot)
          slot->Temperature = *record.attributes->temperature;
        // The list goes only on this device's own page.
        if (page) view.ShowSmartAttributes(*page, *record.attributes, i);
      }
    }
  }
  driver.CloseHandle(handle);
  return result;
}

}  // namespace korvane
