// The NVMe driver of a Linux machine. The controllers are listed from sysfs (local PCIe ones, in
// controller-number order); the admin commands (the two Identify, the health and self-test logs,
// Device Self-test's start and abort) are carried out by the privileged helper,
// which finds and checks the controllers itself. One run of the helper serves a scan: started at
// the first command, ended by endSession. Without the helper's rights (or without the helper)
// the commands fail with its errno, and kernelView still gives what sysfs and hwmon show.
#pragma once

#include <filesystem>

#include "HelperProcess.h"
#include "NvmeDriver.h"
#include "Request.h"

namespace korvane::smart {

class LinuxNvmeDriver : public NvmeDriver {
 public:
  // `helper` is the helper executable's absolute path; `sysRoot` where sysfs is mounted.
  explicit LinuxNvmeDriver(std::filesystem::path helper, std::filesystem::path sysRoot = "/sys");
  ~LinuxNvmeDriver() override;
  LinuxNvmeDriver(const LinuxNvmeDriver&) = delete;
  LinuxNvmeDriver& operator=(const LinuxNvmeDriver&) = delete;

  std::vector<std::string> enumerateControllers() override;
  NvmeReply identifyController(const std::string& controller) override;
  NvmeReply identifyNamespace(const std::string& controller) override;
  NvmeReply healthLog(const std::string& controller) override;
  NvmeReply selfTestLog(const std::string& controller) override;
  // EPERM when the helper does not let this user start a test, or has no rights at all.
  NvmeReply startSelfTest(const std::string& controller, NvmeSelfTest test) override;
  std::optional<NvmeKernelView> kernelView(const std::string& controller) override;
  std::optional<std::int64_t> kernelTemperatureLimit(const std::string& controller) override;
  void endSession() override;

 private:
  NvmeReply ask(const std::string& controller, NvmeCommand command);
  // 0 when a helper run is ready for requests; otherwise why not (kept until endSession).
  int ensureHelper();

  std::filesystem::path helper_;
  std::filesystem::path sysRoot_;
  HelperRun run_;
  bool started_ = false;
  int sessionError_ = 0;
};

}  // namespace korvane::smart
