#include "EmulatedNvmeDriver.h"

#include <fstream>
#include <system_error>

#include "EmulatedDelay.h"
#include "EmulatedSelfTest.h"
#include "Hwmon.h"
#include "SmartDriver.h"

namespace korvane::smart {

namespace fs = std::filesystem;

bool isEmulatedControllerName(const std::string& name) {
  for (int n = 0; n < kMaxEmulatedNvmeControllers; ++n)
    if (name == "nvme" + std::to_string(n)) return true;
  return false;
}

EmulatedNvmeDriver::EmulatedNvmeDriver(fs::path folder) : folder_(std::move(folder)) {}

void EmulatedNvmeDriver::record(EmulatedNvmeCall call) {
  // Only the latest scan's calls are kept, so a program refreshing for days does not grow.
  if (sessionEnded_) {
    calls_.clear();
    sessionEnded_ = false;
  }
  calls_.push_back(std::move(call));
}

std::vector<std::string> EmulatedNvmeDriver::enumerateControllers() {
  std::vector<std::string> names;
  for (int n = 0; n < kMaxEmulatedNvmeControllers; ++n) {
    const std::string name = "nvme" + std::to_string(n);
    std::error_code ec;
    if (fs::is_directory(folder_ / name, ec)) names.push_back(name);
  }
  record({EmulatedNvmeCall::Kind::Enumerate, "", 0});
  return names;
}

NvmeReply EmulatedNvmeDriver::answer(EmulatedNvmeCall::Kind kind, const std::string& controller,
                                     const char* file, std::size_t size) {
  NvmeReply reply;
  std::error_code ec;
  if (!isEmulatedControllerName(controller) || !fs::is_directory(folder_ / controller, ec)) {
    reply.error = systemErrorCode(std::errc::no_such_device_or_address);
  } else if (const int error = waitLikeTheDrive(folder_ / controller, budget_); error != 0) {
    reply.error = error;
  } else {
    std::ifstream in(folder_ / controller / file, std::ios::binary);
    if (!in) {
      reply.error = systemErrorCode(std::errc::io_error);
    } else {
      reply.bytes.resize(size);
      in.read(reinterpret_cast<char*>(reply.bytes.data()), static_cast<std::streamsize>(size));
      reply.bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
  }
  record({kind, controller, reply.error});
  return reply;
}

NvmeReply EmulatedNvmeDriver::identifyController(const std::string& controller) {
  return answer(EmulatedNvmeCall::Kind::IdentifyController, controller, "identify-controller.bin",
                kNvmeIdentifySize);
}

NvmeReply EmulatedNvmeDriver::identifyNamespace(const std::string& controller) {
  return answer(EmulatedNvmeCall::Kind::IdentifyNamespace, controller, "identify-namespace.bin",
                kNvmeIdentifySize);
}

NvmeReply EmulatedNvmeDriver::healthLog(const std::string& controller) {
  return answer(EmulatedNvmeCall::Kind::HealthLog, controller, "smart-log.bin", kNvmeHealthLogSize);
}

NvmeReply EmulatedNvmeDriver::selfTestLog(const std::string& controller) {
  return answer(EmulatedNvmeCall::Kind::SelfTestLog, controller, "self-test-log.bin",
                kNvmeSelfTestLogSize);
}

NvmeReply EmulatedNvmeDriver::startSelfTest(const std::string& controller, NvmeSelfTest test) {
  NvmeReply reply;
  std::error_code ec;
  const fs::path dir = folder_ / controller;
  if (!isEmulatedControllerName(controller) || !fs::is_directory(dir, ec))
    reply.error = systemErrorCode(std::errc::no_such_device_or_address);
  else if (fs::exists(dir / "not-permitted", ec))  // refused before it reaches the controller
    reply.error = systemErrorCode(std::errc::operation_not_permitted);
  else if (const int error = waitLikeTheDrive(dir, budget_); error != 0)
    reply.error = error;
  else
    reply.error = emulated::runNvmeSelfTestCommand(dir, test);
  record({EmulatedNvmeCall::Kind::StartSelfTest, controller, reply.error});
  return reply;
}

std::optional<std::int64_t> EmulatedNvmeDriver::kernelTemperatureLimit(
    const std::string& controller) {
  if (!isEmulatedControllerName(controller)) return std::nullopt;
  return readMilliCelsius(folder_ / controller / "temp1_max");
}

std::optional<NvmeKernelView> EmulatedNvmeDriver::kernelView(const std::string& controller) {
  record({EmulatedNvmeCall::Kind::KernelView, controller,
          systemErrorCode(std::errc::no_such_file_or_directory)});
  return std::nullopt;
}

}  // namespace korvane::smart
