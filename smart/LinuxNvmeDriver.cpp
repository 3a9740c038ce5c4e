#include "LinuxNvmeDriver.h"

#include <array>
#include <cerrno>

#include "NvmeControllers.h"
#include "NvmeSysfs.h"

namespace korvane::smart {

namespace fs = std::filesystem;

LinuxNvmeDriver::LinuxNvmeDriver(fs::path helper, fs::path sysRoot)
    : helper_(std::move(helper)), sysRoot_(std::move(sysRoot)) {}

LinuxNvmeDriver::~LinuxNvmeDriver() {
  endHelper(run_);
}

void LinuxNvmeDriver::endSession() {
  endHelper(run_);
  started_ = false;
  sessionError_ = 0;
}

std::vector<std::string> LinuxNvmeDriver::enumerateControllers() {
  std::vector<std::string> names;
  for (const NvmeControllerEntry& c : listNvmeControllers(sysRoot_)) names.push_back(c.name);
  return names;
}

int LinuxNvmeDriver::ensureHelper() {
  if (started_) return sessionError_;
  started_ = true;
  sessionError_ = startHelper(helper_, run_);
  if (sessionError_ != 0) return sessionError_;
  // The greeting is the ATA side's: its error (EPERM, EACCES) means the helper has no rights and
  // has already ended.
  AnswerHeader greeting{};
  std::array<std::uint8_t, kMaxGreetingLength> bytes{};
  if (const int error = readHelperAnswer(run_.fd, greeting, bytes,
                                         greetingTimeout(kDefaultAnswerTimeout), budget_))
    sessionError_ = error;
  else if (greeting.error != 0)
    sessionError_ = greeting.error;
  if (sessionError_ == ETIMEDOUT)
    killHelper(run_);
  else if (sessionError_ != 0)
    endHelper(run_);
  return sessionError_;
}

NvmeReply LinuxNvmeDriver::ask(const std::string& controller, NvmeCommand command) {
  NvmeReply reply;
  const auto number = parseControllerName(controller);
  if (!number) {
    reply.error = ENXIO;
    return reply;
  }
  if (budget_ && budget_->spent()) {
    reply.error = ETIMEDOUT;
    return reply;
  }
  if (const int error = ensureHelper(); error != 0) {
    reply.error = error;
    return reply;
  }
  const auto frame = encodeNvmeRequest(*number, static_cast<std::uint32_t>(command));
  AnswerHeader answer{};
  std::array<std::uint8_t, kMaxNvmeAnswerLength> bytes{};
  const std::size_t expected = nvmeAnswerSize(command);
  int error = writeFully(run_.fd, frame.data(), frame.size()) ? 0 : EIO;
  if (error == 0) error = readHelperAnswer(run_.fd, answer, bytes, kDefaultAnswerTimeout, budget_);
  if (error == 0 && ((answer.error == 0 && answer.length != expected) ||
                     (answer.error != 0 && answer.length != 0)))
    error = EIO;
  if (error != 0) {
    // Out of step with the helper, or a helper that stopped answering: nothing more of this run
    // can be trusted.
    if (error == ETIMEDOUT)
      killHelper(run_);
    else
      endHelper(run_);
    sessionError_ = error;
    reply.error = error;
    return reply;
  }
  reply.error = answer.error;
  if (answer.error == 0) reply.bytes.assign(bytes.begin(), bytes.begin() + answer.length);
  return reply;
}

NvmeReply LinuxNvmeDriver::identifyController(const std::string& controller) {
  return ask(controller, NvmeCommand::IdentifyController);
}

NvmeReply LinuxNvmeDriver::identifyNamespace(const std::string& controller) {
  return ask(controller, NvmeCommand::IdentifyNamespace);
}

NvmeReply LinuxNvmeDriver::healthLog(const std::string& controller) {
  return ask(controller, NvmeCommand::HealthLog);
}

NvmeReply LinuxNvmeDriver::selfTestLog(const std::string& controller) {
  return ask(controller, NvmeCommand::SelfTestLog);
}

NvmeReply LinuxNvmeDriver::startSelfTest(const std::string& controller, NvmeSelfTest test) {
  NvmeCommand command;
  switch (test) {
    case NvmeSelfTest::Short:
      command = NvmeCommand::StartShortSelfTest;
      break;
    case NvmeSelfTest::Extended:
      command = NvmeCommand::StartExtendedSelfTest;
      break;
    case NvmeSelfTest::Abort:
      command = NvmeCommand::AbortSelfTest;
      break;
    default: {
      NvmeReply refused;
      refused.error = EINVAL;
      return refused;
    }
  }
  NvmeReply reply = ask(controller, command);
  // A helper without its rights (it could not open the device nodes) may start nothing either.
  if (reply.error == EACCES) reply.error = EPERM;
  return reply;
}

std::optional<NvmeKernelView> LinuxNvmeDriver::kernelView(const std::string& controller) {
  return readNvmeKernelView(sysRoot_, controller);
}

std::optional<std::int64_t> LinuxNvmeDriver::kernelTemperatureLimit(const std::string& controller) {
  return readNvmeTemperatureMax(sysRoot_, controller);
}

}  // namespace korvane::smart
