// An NVMe driver that answers from files instead of controllers, for tests and demonstrations.
// Beside the ATA folders 0 to 63, the folder holds one sub-folder per present controller, named
// nvme0 to nvme31:
//   identify-controller.bin  the 4096 bytes of Identify Controller; missing: that command fails
//   identify-namespace.bin   the 4096 bytes of Identify Namespace 1; missing: that command fails
//   smart-log.bin            the 512 bytes of the SMART / Health log; missing: that command fails
//   self-test-log.bin        the 564 bytes of the Device Self-test log; missing: that command fails
//   temp1_max                the threshold the kernel reports as set on the controller, in
//                            millidegrees Celsius as its hwmon file holds it; missing: none
//   delay-ms                 how long each command takes, in milliseconds (EmulatedDelay.h);
//                            no command waits past the scan's budget (then ETIMEDOUT)
// Device Self-test is taken where identify-controller.bin's OACS bit 4 says so (otherwise EIO,
// as a controller answering Invalid Opcode); a short or extended test ends at once with a new
// newest result in self-test-log.bin (0h, the power-on hours of smart-log.bin; the file is made
// when there was none). The files that change how it goes, as on an emulated ATA disk:
//   self-test-runs   empty marker: the test keeps running (byte 0 its code, byte 1 10% done),
//                    a second start is refused (EBUSY), the abort logs it with result 1h
//   self-test-fails  the test fails: result 7h in segment 7 (media check), the first line a
//                    decimal LBA of namespace 1 that failed (none when it says no number)
//   not-permitted    empty marker: every start and abort is refused with EPERM, reaching nothing
// An abort with no test running is taken and changes nothing.
// A failing command answers EIO, as a controller that aborts it; a shorter file is answered with
// that many bytes, a longer one with the command's size. Every call is recorded so tests can tell
// which command reached which controller.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "NvmeDriver.h"

namespace korvane::smart {

inline constexpr int kMaxEmulatedNvmeControllers = 32;

struct EmulatedNvmeCall {
  enum class Kind {
    Enumerate,
    IdentifyController,
    IdentifyNamespace,
    HealthLog,
    KernelView,
    SelfTestLog,
    StartSelfTest,
  };
  Kind kind = Kind::Enumerate;
  std::string controller;  // empty for Enumerate
  int error = 0;           // what the call answered
  friend bool operator==(const EmulatedNvmeCall&, const EmulatedNvmeCall&) = default;
};

class EmulatedNvmeDriver : public NvmeDriver {
 public:
  explicit EmulatedNvmeDriver(std::filesystem::path folder);

  std::vector<std::string> enumerateControllers() override;
  NvmeReply identifyController(const std::string& controller) override;
  NvmeReply identifyNamespace(const std::string& controller) override;
  NvmeReply healthLog(const std::string& controller) override;
  // self-test-log.bin; a controller without the file does not answer (EIO).
  NvmeReply selfTestLog(const std::string& controller) override;
  // Runs the test in the controller's files (EmulatedSelfTest.h); answers no bytes.
  NvmeReply startSelfTest(const std::string& controller, NvmeSelfTest test) override;
  // Emulated controllers have no kernel view.
  std::optional<NvmeKernelView> kernelView(const std::string& controller) override;
  // The folder's `temp1_max` (millidegrees, as the kernel writes it), if there is one. Not
  // recorded: it is no command to the controller.
  std::optional<std::int64_t> kernelTemperatureLimit(const std::string& controller) override;
  // Starts the call record afresh, as a new scan does.
  void endSession() override { sessionEnded_ = true; }

  const std::vector<EmulatedNvmeCall>& calls() const { return calls_; }

 private:
  NvmeReply answer(EmulatedNvmeCall::Kind kind, const std::string& controller, const char* file,
                   std::size_t size);
  void record(EmulatedNvmeCall call);

  std::filesystem::path folder_;
  std::vector<EmulatedNvmeCall> calls_;
  bool sessionEnded_ = false;
};

// "nvme0" to "nvme7": the names an emulated folder may hold.
bool isEmulatedControllerName(const std::string& name);

}  // namespace korvane::smart
