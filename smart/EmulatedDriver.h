// A SMART driver that answers from files instead of disks, for tests and demonstrations.
// The folder holds one sub-folder per present device, named 0 to 63 (the version record's map
// names devices 0 to 3; listDevices names them all):
//   identify.bin    the 512 bytes of IDENTIFY (PACKET) DEVICE; missing: identify fails
//   smart.bin       the 512 bytes of SMART READ DATA; missing: SMART ENABLE fails
//   thresholds.bin  the 512 bytes of SMART READ THRESHOLDS; missing: that read fails
//   self-test-log.bin, error-log.bin  the sectors SMART READ LOG answers for the self-test log
//                   (06h) and the summary error log (01h); missing: the disk keeps no such log
//                   and aborts the command; a self-test that ends writes it (a new one
//                   when there was none)
// The disk takes SMART EXECUTE OFF-LINE IMMEDIATE (short, extended, conveyance, abort) where
// smart.bin's byte 367 offers the test (otherwise it aborts the command), asleep or not. A test
// ends at once, as on QEMU's disks: a new descriptor in self-test-log.bin (result 0h, the life
// time from attribute 9 of smart.bin) and smart.bin's execution status (byte 363) 00h, each
// sector's check byte kept right. Its folder's files change how it goes:
//   self-test-runs  empty marker: a test started keeps running (byte 363 F9h, nothing logged)
//                   until aborted or replaced by another start, either of which logs it as
//                   aborted by the host (status 19h, byte 363 10h); an abort with no test
//                   running is taken and changes nothing
//   running-self-test  written by the driver while a test runs: the test's name
//   self-test-fails the test fails in its read element (status 79h, logged and in byte 363); its
//                   first line, a decimal LBA of at most 28 bits, is the first failing block
//   not-permitted   empty marker: every start and abort is refused with EPERM and reaches
//                   nothing, as the helper refuses a caller without the right to start a test
// Each file is replaced whole (a temporary file renamed into place); a failed write fails the
// command with that error.
//   atapi           empty marker: the device is ATAPI
//   name            the device's kernel name (its first line); missing: sda, sdb... by number
//   standby         empty marker: the disk is in standby (CHECK POWER MODE answers 00h, otherwise
//                   FFh); the marker is the state, no command changes it
//   bridge          empty marker: the disk sits behind a USB bridge, so no kernel copy of its
//                   IDENTIFY data exists and IDENTIFY DEVICE reaches the disk
//   port            the name of the port the device is plugged in (its first line), as
//                   DevicePlace::port; missing: none
//   temp1_max, temp1_crit  the maker's recommended highest temperature and limit as the
//                   kernel's drivetemp driver reports them (millidegrees Celsius); missing: none
//   delay-ms        how long each command to the device takes, in milliseconds (EmulatedDelay.h);
//                   missing: none. No command waits past the scan's budget (then ETIMEDOUT)
//   smart-status    the drive's own verdict that SMART RETURN STATUS returns: the one word
//                   `passed` (LBA mid/high 4Fh/C2h) or `failed` (F4h/2Ch); missing: passed;
//                   anything else: the disk aborts the command (EIO), as a disk without SMART
//                   (no smart.bin) does
//   fails-with      a system error's name (EIO, EBUSY, EACCES, ENODEV, ETIMEDOUT; anything else
//                   is EIO): every command to the device fails with it and no device status, as
//                   when the helper could not open the disk or the disk stopped answering
// A file shorter than 512 bytes is answered with that many bytes. Requests are checked exactly as
// the privileged helper checks them. As the helper does for a disk behind libata, IDENTIFY DEVICE
// of a disk without the bridge marker is answered from its file as from the kernel's copy: that
// call does not reach the device. The calls of the latest session (from an Open made while no
// handle was open) are recorded with whether each reached its device, so tests can compare
// sequences and count the commands a device received.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "Ioctl.h"
#include "Request.h"

namespace korvane::smart {

struct EmulatedCall {
  enum class Kind { Open, Control, Close };
  Kind kind = Kind::Control;
  std::uint32_t controlCode = 0;
  std::uint32_t inSize = 0;
  std::uint32_t outSize = 0;
  // Copy of the request record for SEND/RCV calls (zero otherwise).
  SENDCMDINPARAMS request{};
  bool ok = false;
  bool reachedDevice = false;  // a command the device itself received (request.bDriveNumber)
};

class EmulatedDriver : public SmartDriver {
 public:
  explicit EmulatedDriver(std::filesystem::path folder);

  Handle open(std::uint8_t driveNumber, std::uint32_t desiredAccess) override;
  bool deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override;
  bool closeHandle(Handle handle) override;
  int lastError() const override { return lastError_; }
  std::vector<AtaDevice> listDevices(Handle handle,
                                     const GETVERSIONINPARAMS& version) const override;
  DevicePlace devicePlace(Handle handle, std::uint8_t device) const override;
  std::string deviceName(Handle handle, std::uint8_t device) const override;
  DiskTemperatureLimits diskTemperatureLimits(Handle handle, std::uint8_t device) const override;

  const std::vector<EmulatedCall>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  int openHandles() const { return static_cast<int>(open_.size()); }

  // The SMART version answer of this driver.
  static constexpr std::uint8_t kVersion = 1;
  static constexpr std::uint8_t kRevision = 1;
  static constexpr std::uint32_t kCapabilities = 0x7;  // ATA identify, ATAPI identify, SMART

 private:
  bool fail(int error);
  bool answer(AtaCommand command, std::uint8_t device, void* out, std::uint32_t* bytesReturned,
              bool& reachedDevice);
  std::optional<std::vector<std::uint8_t>> readFile(std::uint8_t device, const char* name) const;

  std::filesystem::path folder_;
  std::set<Handle> open_;
  Handle nextHandle_ = 1;
  int lastError_ = 0;
  std::vector<EmulatedCall> calls_;
};

}  // namespace korvane::smart
