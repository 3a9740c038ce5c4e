#include "SelfTestControl.h"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>

#include "Ioctl.h"
#include "Nvme.h"
#include "NvmeSelfTest.h"
#include "PowerMode.h"
#include "SelfTests.h"
#include "SystemError.h"

namespace korvane {

namespace {

using Outcome = SelfTestStart::Outcome;

constexpr const char* kNotPermittedText =
    "Starting or aborting a self-test needs root or an active local session.";

SelfTestStart outcome(Outcome kind, std::string message, int error = 0) {
  return SelfTestStart{kind, error, std::move(message)};
}

// "Short", "Extended", "Conveyance": the start of a sentence.
std::string capitalizedName(SelfTestRequest request) {
  std::string name = selfTestRequestName(request);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// What a refused or failed command says: not permitted for a rights error, else Failed with the
// system's text.
SelfTestStart refused(const std::string& drive, const char* what, int error) {
  if (smart::isRightsError(error)) return outcome(Outcome::NotPermitted, kNotPermittedText, error);
  return outcome(Outcome::Failed, drive + ": " + what + " failed: " + systemErrorMessage(error),
                 error);
}

// The answer to a start the drive took, with its estimate when there is one.
SelfTestStart started(SelfTestRequest request, const std::string& drive,
                      const std::string& estimate) {
  if (request == SelfTestRequest::Abort)
    return outcome(Outcome::Started, "The self-test running on " + drive + " was aborted.");
  std::string message = capitalizedName(request) + " self-test started on " + drive;
  message += estimate.empty() ? "." : "; " + estimate + ".";
  return outcome(Outcome::Started, std::move(message));
}

smart::AtaSelfTest ataSubcommand(SelfTestRequest request) {
  switch (request) {
    case SelfTestRequest::Short:
      return smart::AtaSelfTest::Short;
    case SelfTestRequest::Extended:
      return smart::AtaSelfTest::Extended;
    case SelfTestRequest::Conveyance:
      return smart::AtaSelfTest::Conveyance;
    case SelfTestRequest::Abort:
      break;
  }
  return smart::AtaSelfTest::Abort;
}

// The handle of one start, closed however it ends.
class OpenHandle {
 public:
  explicit OpenHandle(smart::SmartDriver& driver)
      : driver_(driver),
        handle_(smart::openSmartDevice(driver, 0, smart::kGenericRead | smart::kGenericWrite)) {}
  ~OpenHandle() {
    if (handle_ != smart::kInvalidHandleValue) driver_.closeHandle(handle_);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  smart::Handle get() const { return handle_; }

 private:
  smart::SmartDriver& driver_;
  smart::Handle handle_;
};

}  // namespace

const char* selfTestRequestName(SelfTestRequest request) {
  switch (request) {
    case SelfTestRequest::Short:
      return "short";
    case SelfTestRequest::Extended:
      return "extended";
    case SelfTestRequest::Conveyance:
      return "conveyance";
    case SelfTestRequest::Abort:
      break;
  }
  return "abort";
}

SelfTestStart startAtaSelfTest(smart::SmartDriver& driver, const std::string& device,
                               SelfTestRequest request, bool wakeIfAsleep) {
  const OpenHandle handle(driver);
  if (handle.get() == smart::kInvalidHandleValue)
    return refused(device, "opening the disks", driver.lastError());
  smart::GETVERSIONINPARAMS version{};
  smart::getSmartVersion(driver, handle.get(), version);
  const auto devices = driver.listDevices(handle.get(), version);
  const auto found = std::find_if(devices.begin(), devices.end(), [&](const smart::AtaDevice& d) {
    return driver.deviceName(handle.get(), d.number) == device;
  });
  if (device.empty() || found == devices.end())
    return outcome(Outcome::NoSuchDrive, "There is no disk named " + device + ".");
  if (found->atapi)
    return outcome(Outcome::NotOffered, device + " is an optical drive, which has no self-tests.");
  const std::uint8_t number = found->number;

  // The power question never wakes a disk; nothing else is sent to one that sleeps or does not
  // say, unless the user asked for it to be woken.
  smart::PowerAnswer power;
  const bool answered = smart::checkPowerMode(driver, handle.get(), number, power);
  if (!wakeIfAsleep && !(answered && smart::isAwake(power.mode))) {
    const std::string state =
        answered ? device + " is asleep (" + std::string(smart::powerModeName(power.mode)) + ")"
                 : device + " did not say whether it is asleep";
    return outcome(Outcome::Asleep, state + ", so it was not woken for a self-test.");
  }

  smart::SENDCMDINPARAMS readRequest{};
  std::array<std::uint8_t, smart::kOutBufferSize> smartData{};
  if (!smart::readSmartAttributes(driver, handle.get(), readRequest, smartData, number))
    return refused(device, "SMART READ DATA", driver.lastError());
  const auto capabilities =
      decode::decodeSelfTestCapabilities(std::span(smartData).subspan(smart::kOutHeaderSize));
  std::string estimate;
  switch (request) {
    case SelfTestRequest::Short:
    case SelfTestRequest::Extended:
      if (!capabilities.shortAndExtended)
        return outcome(Outcome::NotOffered, device + " does not offer the " +
                                                selfTestRequestName(request) + " self-test.");
      break;
    case SelfTestRequest::Conveyance:
      if (!capabilities.conveyance)
        return outcome(Outcome::NotOffered, device + " does not offer the conveyance self-test.");
      break;
    case SelfTestRequest::Abort:
      if (!capabilities.abort)
        return outcome(Outcome::NotOffered, device + " does not offer self-tests to abort.");
      if (!capabilities.execution.inProgress())
        return outcome(Outcome::NotOffered, "No self-test is running on " + device + ".");
      break;
  }
  const std::optional<int> minutes = request == SelfTestRequest::Short ? capabilities.shortMinutes
                                     : request == SelfTestRequest::Extended
                                         ? capabilities.extendedMinutes
                                         : capabilities.conveyanceMinutes;
  if (minutes) estimate = "the drive estimates " + decode::durationEstimateText(*minutes);

  smart::OutHeader status{};
  if (!smart::executeSelfTest(driver, handle.get(), number, ataSubcommand(request), status))
    return refused(device, "SMART EXECUTE OFF-LINE IMMEDIATE", driver.lastError());
  return started(request, device, estimate);
}

SelfTestStart startNvmeSelfTest(smart::NvmeDriver& driver, const std::string& controller,
                                SelfTestRequest request) {
  const auto controllers = driver.enumerateControllers();
  if (std::find(controllers.begin(), controllers.end(), controller) == controllers.end())
    return outcome(Outcome::NoSuchDrive, "There is no NVMe drive named " + controller + ".");
  if (request == SelfTestRequest::Conveyance)
    return outcome(Outcome::NotOffered, controller + ": NVMe drives have no conveyance self-test.");
  const smart::NvmeReply identify = driver.identifyController(controller);
  if (!identify.ok()) return refused(controller, "Identify Controller", identify.error);
  const auto identity = decode::decodeIdentifyController(identify.bytes);
  if (!identity.selfTestSupported())
    return outcome(Outcome::NotOffered, controller + " does not offer self-tests.");

  smart::NvmeSelfTest test = smart::NvmeSelfTest::Abort;
  std::string estimate;
  if (request == SelfTestRequest::Short) {
    test = smart::NvmeSelfTest::Short;
    // The NVMe standard's bound for every controller's short test.
    estimate = "it should end within 2 minutes";
  } else if (request == SelfTestRequest::Extended) {
    test = smart::NvmeSelfTest::Extended;
    if (identity.extendedSelfTestMinutes > 0)
      estimate =
          "the drive estimates " + decode::durationEstimateText(identity.extendedSelfTestMinutes);
  } else {
    // Only a test that runs is aborted; a log that cannot be read leaves it to the controller.
    const smart::NvmeReply log = driver.selfTestLog(controller);
    if (log.ok() && !decode::decodeNvmeSelfTestLog(log.bytes).running())
      return outcome(Outcome::NotOffered, "No self-test is running on " + controller + ".");
  }
  const smart::NvmeReply reply = driver.startSelfTest(controller, test);
  if (!reply.ok()) return refused(controller, "Device Self-test", reply.error);
  return started(request, controller, estimate);
}

}  // namespace korvane
