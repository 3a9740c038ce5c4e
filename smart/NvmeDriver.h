// The NVMe path beside the ATA command channel: list the controllers, ask one of them one of the
// three read-only admin commands Korvane uses, or read what the kernel shows of it to anyone.
// Implementations: the emulated driver (files in a folder) and the Linux driver (the privileged
// helper, with sysfs and hwmon when the helper has no rights).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RecordSizes.h"
#include "ScanBudget.h"

namespace korvane::smart {

// The answer to one command: the bytes, or the system's error number (errno on Linux, a Win32
// code on Windows) that kept it from being answered.
struct NvmeReply {
  int error = 0;
  std::vector<std::uint8_t> bytes;
  bool ok() const { return error == 0; }
};

// What the kernel shows of a controller without any right: sysfs and its hwmon device.
struct NvmeKernelView {
  std::string model, serial, firmware;                  // trimmed
  std::optional<std::uint64_t> capacityBytes;           // namespace 1, from its size in sectors
  std::optional<std::int64_t> temperatureMilliCelsius;  // hwmon temp1_input
};

// The Device Self-test command's self-test codes (STC, CDW10 bits 3:0).
enum class NvmeSelfTest : std::uint8_t {
  Short = 0x1,
  Extended = 0x2,
  Abort = 0xF,
};

class NvmeDriver {
 public:
  virtual ~NvmeDriver() = default;

  // Controller names ("nvme0", "nvme2"...) in controller-number order.
  virtual std::vector<std::string> enumerateControllers() = 0;
  // Identify, CNS 01h: 4096 bytes.
  virtual NvmeReply identifyController(const std::string& controller) = 0;
  // Identify, CNS 00h, namespace 1: 4096 bytes.
  virtual NvmeReply identifyNamespace(const std::string& controller) = 0;
  // Get Log Page, SMART / Health Information (02h), all namespaces: 512 bytes.
  virtual NvmeReply healthLog(const std::string& controller) = 0;
  // Get Log Page, Device Self-test (06h): 564 bytes. By default not answered (ENOTSUP, the
  // system's code for it): a driver that can ask it says so.
  virtual NvmeReply selfTestLog(const std::string& controller);
  // Device Self-test: starts `test` on all namespaces, or aborts the one running. A driver refuses
  // it with EPERM when its caller may not start a test, and nothing reaches the controller. By
  // default not answered (ENOTSUP).
  virtual NvmeReply startSelfTest(const std::string& controller, NvmeSelfTest test);
  // The unprivileged view; nullopt where there is none (emulated drives, a vanished controller).
  virtual std::optional<NvmeKernelView> kernelView(const std::string& controller) = 0;
  // The composite temperature threshold the kernel reports as set on the controller (its hwmon
  // temp1_max), millidegrees, read without any right; nothing where there is none.
  virtual std::optional<std::int64_t> kernelTemperatureLimit(const std::string& controller) {
    (void)controller;
    return std::nullopt;
  }
  // Lets go of whatever the driver keeps between calls of one scan (the helper's run).
  virtual void endSession() {}
  // The budget of the scan under way (null: none), which no command waits past: one that would
  // have to is answered ETIMEDOUT (the system's code for it).
  void setBudget(const ScanBudget* budget) { budget_ = budget; }

 protected:
  const ScanBudget* budget_ = nullptr;
};

// Errors that mean "not allowed" rather than "failed".
bool isRightsError(int error);

// Everything one scan reads of one controller.
struct NvmeDriveRead {
  std::string controller;
  NvmeReply identifyController;
  NvmeReply identifyNamespace;  // asked only when identifyController succeeded
  NvmeReply healthLog;          // not asked when identifyController was refused for lack of rights
  // Asked when the controller or its log could not be read.
  std::optional<NvmeKernelView> kernelView;
  std::optional<std::int64_t> kernelLimitMilliCelsius;  // always asked
};

NvmeDriveRead readNvmeDrive(NvmeDriver& driver, const std::string& controller);

}  // namespace korvane::smart
