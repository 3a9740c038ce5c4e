#include "LinuxDriver.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "BlockDevicePlace.h"
#include "HelperProcess.h"
#include "HelperProtocol.h"
#include "Hwmon.h"
#include "Request.h"

namespace korvane::smart {

namespace fs = std::filesystem;

LinuxDriver::LinuxDriver(fs::path helper, std::chrono::milliseconds answerTimeout, fs::path sysRoot)
    : helper_(std::move(helper)), answerTimeout_(answerTimeout), sysRoot_(std::move(sysRoot)) {}

LinuxDriver::~LinuxDriver() {
  for (auto& [handle, session] : sessions_) endHelper(session.run);
}

bool LinuxDriver::fail(int error) {
  lastError_ = error;
  return false;
}

Handle LinuxDriver::open(std::uint8_t, std::uint32_t) {
  if (budget_ && budget_->spent()) {
    fail(ETIMEDOUT);
    return kInvalidHandleValue;
  }
  Session session;
  if (const int error = startHelper(helper_, session.run); error != 0) {
    fail(error);
    return kInvalidHandleValue;
  }
  AnswerHeader greeting{};
  std::array<std::uint8_t, kMaxGreetingLength> bytes{};
  if (const int error = readHelperAnswer(session.run.fd, greeting, bytes,
                                         greetingTimeout(answerTimeout_), budget_)) {
    if (error == ETIMEDOUT)
      killHelper(session.run);
    else
      endHelper(session.run);
    fail(error);
    return kInvalidHandleValue;
  }
  if (greeting.error != 0 ||
      !decodeGreeting(std::span(bytes.data(), greeting.length), session.version, session.devices)) {
    endHelper(session.run);
    fail(greeting.error != 0 ? greeting.error : EIO);
    return kInvalidHandleValue;
  }
  const Handle handle = nextHandle_++;
  sessions_.emplace(handle, session);
  return handle;
}

bool LinuxDriver::deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                                  std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  const auto it = sessions_.find(handle);
  if (it == sessions_.end()) return fail(EBADF);
  Session& session = it->second;
  if (out == nullptr) return fail(EINVAL);

  if (controlCode == SMART_GET_VERSION) {
    if (inSize != 0 || outSize != sizeof(GETVERSIONINPARAMS)) return fail(EINVAL);
    std::memcpy(out, &session.version, sizeof session.version);
    if (bytesReturned) *bytesReturned = sizeof session.version;
    return true;
  }

  const auto request = classifyRequest(controlCode, in, inSize, outSize, nullptr);
  if (!request) return fail(EINVAL);
  if (session.broken) return fail(EIO);
  if (budget_ && budget_->spent()) return fail(ETIMEDOUT);

  std::array<std::uint8_t, kInParamsPassedSize> record{};
  std::memcpy(record.data(), in, record.size());
  const std::vector<std::uint8_t> bytes =
      encodeRequest(request->device, controlCode, record, outSize);
  if (!writeFully(session.run.fd, bytes.data(), bytes.size())) {
    session.broken = true;
    return fail(EIO);
  }
  AnswerHeader answer{};
  std::array<std::uint8_t, kMaxAnswerLength> reply{};
  if (const int error = readHelperAnswer(session.run.fd, answer, reply, answerTimeout_, budget_)) {
    session.broken = true;
    // A stuck helper is not waited for again: killed now, the handle's close only forgets it.
    if (error == ETIMEDOUT) killHelper(session.run);
    return fail(error);
  }
  if (answer.length > outSize) {
    session.broken = true;
    return fail(EIO);
  }
  std::memcpy(out, reply.data(), answer.length);
  if (bytesReturned) *bytesReturned = answer.length;
  return answer.error == 0 ? true : fail(answer.error);
}

bool LinuxDriver::closeHandle(Handle handle) {
  const auto it = sessions_.find(handle);
  if (it == sessions_.end()) return fail(EBADF);
  endHelper(it->second.run);
  sessions_.erase(it);
  return true;
}

std::vector<AtaDevice> LinuxDriver::listDevices(Handle handle, const GETVERSIONINPARAMS&) const {
  std::vector<AtaDevice> devices;
  const auto it = sessions_.find(handle);
  if (it == sessions_.end()) return devices;
  const std::vector<GreetedDevice>& greeted = it->second.devices;
  for (std::size_t d = 0; d < greeted.size(); ++d)
    devices.push_back({static_cast<std::uint8_t>(d), greeted[d].atapi});
  return devices;
}

DevicePlace LinuxDriver::devicePlace(Handle handle, std::uint8_t device) const {
  const std::string name = deviceName(handle, device);
  if (name.empty()) return {};
  return blockDevicePlace(sysRoot_, name);
}

std::string LinuxDriver::deviceName(Handle handle, std::uint8_t device) const {
  const auto it = sessions_.find(handle);
  if (it == sessions_.end() || device >= it->second.devices.size()) return {};
  return it->second.devices[device].name;
}

DiskTemperatureLimits LinuxDriver::diskTemperatureLimits(Handle handle, std::uint8_t device) const {
  const std::string name = deviceName(handle, device);
  if (name.empty()) return {};
  return readDriveTempLimits(sysRoot_, name);
}

fs::path defaultHelperPath() {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !executable.is_absolute()) return {};
  return executable.parent_path() / "korvane-smart-helper";
}

}  // namespace korvane::smart
