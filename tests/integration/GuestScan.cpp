// Runs the drive scan through the Linux driver and its helper, as the report does, inside the
// test guest. Prints the scan's report lines and what it showed, and writes every sector the scan
// received to <folder>/<device>.<identify|attributes|thresholds|self-test-log|error-log>.hex (16
// bytes a line) for comparison with what smartctl reads, and prints each device the scan listed
// with its kernel name, model and place (DEVICE lines), each ATA disk's power mode and self-check
// as the scan learned them (POWER and SELFCHECK lines) with the registers of the power question and
// of SMART RETURN STATUS (REGISTERS lines). Then sends each ATAPI device the two commands it must
// abort (SMART ENABLE OPERATIONS, IDENTIFY DEVICE) and prints what the driver reports.
//   korvane-guest-scan HELPER FOLDER
// With --return-status, sends SMART RETURN STATUS to the disk NODE itself (as root), as the
// helper builds it, in both pass-through CDBs, and prints the registers that came back
// (PASSTHROUGH lines): the 12-byte CDB a bridge may need goes through the kernel's own SAT layer.
//   korvane-guest-scan --return-status NODE
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "AtaPassThrough.h"
#include "LinuxDriver.h"
#include "PowerMode.h"
#include "Scan.h"
#include "SelfCheck.h"

namespace {

using namespace korvane;
using namespace korvane::smart;

// Passes everything to the Linux driver and keeps the data of every successful read.
class TapDriver : public SmartDriver {
 public:
  TapDriver(SmartDriver& inner, std::filesystem::path folder)
      : inner_(inner), folder_(std::move(folder)) {}
  Handle open(std::uint8_t drive, std::uint32_t access) override {
    return inner_.open(drive, access);
  }
  bool deviceIoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize, std::uint32_t* returned) override {
    const bool ok = inner_.deviceIoControl(handle, code, in, inSize, out, outSize, returned);
    if (code == SMART_GET_VERSION || in == nullptr || inSize < 13) return ok;
    SENDCMDINPARAMS request{};
    std::memcpy(&request, in, kInParamsPassedSize);
    const IDEREGS& r = request.irDriveRegs;
    const char* what = r.bCommandReg == IDE_ATA_IDENTIFY       ? "identify"
                       : r.bCommandReg == IDE_ATAPI_IDENTIFY   ? "identify-packet"
                       : r.bCommandReg == ATA_CHECK_POWER_MODE ? "power"
                       : r.bFeaturesReg == ENABLE_SMART        ? "enable"
                       : r.bFeaturesReg == READ_ATTRIBUTES     ? "attributes"
                       : r.bFeaturesReg == RETURN_SMART_STATUS ? "selfcheck"
                       : r.bFeaturesReg == READ_THRESHOLDS     ? "thresholds"
                       : r.bFeaturesReg != SMART_READ_LOG      ? "other"
                       : r.bSectorNumberReg == static_cast<std::uint8_t>(SmartLog::SelfTest)
                           ? "self-test-log"
                           : "error-log";
    OutHeader header{};  // copied: the buffer is bytes, with no alignment of its own
    std::memcpy(&header, out, sizeof header);
    std::printf("CALL %s %d %s returned=%u driverError=0x%X ideStatus=0x%X%s%s\n", what,
                request.bDriveNumber, ok ? "ok" : "failed", *returned,
                header.DriverStatus.bDriverError, header.DriverStatus.bIDEStatus,
                ok ? "" : " error=", ok ? "" : std::strerror(inner_.lastError()));
    if (ok && r.bCommandReg == ATA_CHECK_POWER_MODE && *returned >= kRegistersOutSize) {
      IDEREGS regs{};
      std::memcpy(&regs, static_cast<const std::uint8_t*>(out) + kOutHeaderSize, sizeof regs);
      std::printf("REGISTERS power %d count=0x%02X status=0x%02X identityWithoutMedium=%d\n",
                  request.bDriveNumber, regs.bSectorCountReg, regs.bCommandReg,
                  regs.bReserved & kIdentityWithoutMedium);
    }
    if (ok && r.bFeaturesReg == RETURN_SMART_STATUS && *returned >= kRegistersOutSize) {
      IDEREGS regs{};
      std::memcpy(&regs, static_cast<const std::uint8_t*>(out) + kOutHeaderSize, sizeof regs);
      std::printf("REGISTERS selfcheck %d mid=0x%02X high=0x%02X status=0x%02X midOnly=%d\n",
                  request.bDriveNumber, regs.bCylLowReg, regs.bCylHighReg, regs.bCommandReg,
                  (regs.bReserved & kSelfCheckMidOnly) != 0);
    }
    if (ok && code == SMART_RCV_DRIVE_DATA && *returned > kOutHeaderSize) {
      const std::string kind = r.bCommandReg == SMART_CMD ? what : "identify";
      std::ofstream file(folder_ / (std::to_string(request.bDriveNumber) + "." + kind + ".hex"));
      const auto* bytes = static_cast<const std::uint8_t*>(out) + kOutHeaderSize;
      char text[4];
      for (std::uint32_t i = 0; i < *returned - kOutHeaderSize; ++i) {
        std::snprintf(text, sizeof text, "%02x", bytes[i]);
        file << text << ((i % 16 == 15) ? "\n" : " ");
      }
    }
    return ok;
  }
  bool closeHandle(Handle handle) override { return inner_.closeHandle(handle); }
  int lastError() const override { return inner_.lastError(); }
  std::vector<AtaDevice> listDevices(Handle handle,
                                     const GETVERSIONINPARAMS& version) const override {
    return inner_.listDevices(handle, version);
  }
  DevicePlace devicePlace(Handle handle, std::uint8_t device) const override {
    return inner_.devicePlace(handle, device);
  }
  std::string deviceName(Handle handle, std::uint8_t device) const override {
    return inner_.deviceName(handle, device);
  }
  DiskTemperatureLimits diskTemperatureLimits(Handle handle, std::uint8_t device) const override {
    return inner_.diskTemperatureLimits(handle, device);
  }

 private:
  SmartDriver& inner_;
  std::filesystem::path folder_;
};

class PrintingView : public ScanView {
 public:
  void showMessage(const std::string& text) override { std::printf("MESSAGE %s\n", text.c_str()); }
  int createPage() override {
    std::printf("PAGE %d\n", pages_);
    return pages_++;
  }
  void showIdentifyData(int page, const decode::IdentifyData& id) override {
    std::printf("IDENTIFY page=%d model=%s sectors=%llu\n", page, decode::trim(id.model).c_str(),
                static_cast<unsigned long long>(id.sectors));
  }
  void showSmartAttributes(int page, const decode::AttributeTable& table, int drive) override {
    std::printf("ATTRIBUTES page=%d drive=%d entries=%zu\n", page, drive, table.entries.size());
  }

 private:
  int pages_ = 0;
};

// SMART RETURN STATUS straight to a disk node, in the 16-byte and the 12-byte CDB.
int returnStatusBothWays(const char* node) {
  const int fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("PASSTHROUGH %s open failed: %s\n", node, std::strerror(errno));
    return 1;
  }
  for (const auto& [cdb, name] : {std::pair{helper::PassThroughCdb::Sixteen, "16"},
                                  std::pair{helper::PassThroughCdb::Twelve, "12"}}) {
    std::array<std::uint8_t, kSectorSize> data{};
    const helper::AtaOutcome outcome =
        helper::runAtaCommand(fd, AtaCommand::SmartReturnStatus, data, cdb);
    if (outcome.error != 0 || !outcome.registers) {
      std::printf("PASSTHROUGH %s cdb=%s failed error=%s registers=%d\n", node, name,
                  std::strerror(outcome.error), outcome.registers.has_value());
      continue;
    }
    IDEREGS regs{};
    regs.bCylLowReg = outcome.registers->lbaMid;
    regs.bCylHighReg = outcome.registers->lbaHigh;
    if (cdb == helper::PassThroughCdb::Twelve) regs.bReserved = kSelfCheckMidOnly;
    std::printf("PASSTHROUGH %s cdb=%s mid=0x%02X high=0x%02X status=0x%02X check=%s\n", node, name,
                outcome.registers->lbaMid, outcome.registers->lbaHigh, outcome.registers->status,
                std::string(selfCheckName(selfCheckFromRegisters(regs))).c_str());
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--return-status") return returnStatusBothWays(argv[2]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HELPER FOLDER | --return-status NODE\n", argv[0]);
    return 2;
  }
  LinuxDriver linuxDriver(argv[1]);
  TapDriver driver(linuxDriver, argv[2]);
  PrintingView view;
  DriveTable table;
  ReportLog log;
  log.capturing = true;
  log.lines.emplace();
  const ScanResult result = scanDrives(driver, view, table, log);
  std::printf("VERSION %d %d capabilities=0x%X map=0x%02X\n", result.version.bVersion,
              result.version.bRevision, result.version.fCapabilities, result.version.bIDEDeviceMap);
  for (const std::string& line : *log.lines) std::printf("REPORT %s\n", line.c_str());
  for (const DeviceRecord& d : result.devices)
    std::printf("DEVICE %d name=%s atapi=%d usbBridge=%d port=%s model=%s\n", d.device,
                d.name.c_str(), d.atapi ? 1 : 0, d.place.usbBridge ? 1 : 0, d.place.port.c_str(),
                d.identify ? decode::trim(d.identify->model).c_str() : "-");
  for (const DeviceRecord& d : result.devices) {
    if (d.atapi) continue;
    std::printf("POWER device=%d mode=%s asleep=%d\n", d.device,
                std::string(powerModeName(d.powerMode)).c_str(), d.asleep ? 1 : 0);
    std::printf("SELFCHECK device=%d check=%s\n", d.device,
                std::string(selfCheckName(d.selfCheck)).c_str());
  }
  int slot = 0;
  for (const DriveSlot& d : table.scanned())
    std::printf("SLOT %d model=%s size=%.2f temperature=%d\n", ++slot, d.model.c_str(), d.size,
                d.temperature);
  if (!result.opened) return 1;

  const Handle handle = linuxDriver.open(0, kGenericRead | kGenericWrite);
  if (handle == kInvalidHandleValue) return 1;
  for (const DeviceRecord& d : result.devices) {
    if (!d.atapi) continue;
    const std::uint8_t i = d.device;
    OutHeader status{};
    std::uint32_t returned = 0;
    bool ok = enableSmart(linuxDriver, handle, i, status, returned);
    std::printf("ABORT enable %d %s error=%s returned=%u driverError=0x%X ideStatus=0x%X\n", i,
                ok ? "ok" : "failed", std::strerror(ok ? 0 : linuxDriver.lastError()), returned,
                status.DriverStatus.bDriverError, status.DriverStatus.bIDEStatus);
    SENDCMDINPARAMS in{};
    in.cBufferSize = kSectorSize;
    in.irDriveRegs = {0, 1, 1, 0, 0, driveHeadFor(i), IDE_ATA_IDENTIFY, 0};
    in.bDriveNumber = i;
    std::uint8_t out[kOutBufferSize] = {};
    ok = linuxDriver.deviceIoControl(handle, SMART_RCV_DRIVE_DATA, &in, kInParamsPassedSize, out,
                                     sizeof out, &returned);
    std::memcpy(&status, out, sizeof status);
    std::printf("ABORT identify %d %s error=%s returned=%u driverError=0x%X ideStatus=0x%X\n", i,
                ok ? "ok" : "failed", std::strerror(ok ? 0 : linuxDriver.lastError()), returned,
                status.DriverStatus.bDriverError, status.DriverStatus.bIDEStatus);
  }
  linuxDriver.closeHandle(handle);
  return 0;
}
