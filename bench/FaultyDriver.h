// A SMART driver that fails at random in front of another one, for the fault soak: no answer
// (the helper's deadline passed: ETIMEDOUT), short answers, error statuses, garbage sectors, a
// handle that cannot be opened, and devices that disappear from the driver's list and come back.
// A seeded generator makes every run the same. It records, per scan, which devices' attribute
// reads failed, so the soak can check that none of them shows a temperature.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "Ioctl.h"

namespace korvane::bench {

class FaultyDriver : public smart::SmartDriver {
 public:
  // `faultPercent`: the chance of a fault at each call.
  FaultyDriver(smart::SmartDriver& inner, std::uint32_t seed, int faultPercent)
      : inner_(inner), random_(seed), faultPercent_(faultPercent) {}

  smart::Handle open(std::uint8_t driveNumber, std::uint32_t access) override {
    failedReads_.clear();
    error_ = 0;
    if (faultPercent_ > 0 && roll(5)) {
      fail(ENOENT);
      return smart::kInvalidHandleValue;
    }
    return inner_.open(driveNumber, access);
  }

  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    error_ = 0;
    int device = -1;
    bool attributeRead = false;
    if (in && inSize >= smart::kInParamsPassedSize) {
      smart::SENDCMDINPARAMS request{};
      std::memcpy(&request, in, std::min<std::size_t>(inSize, sizeof request));
      device = request.bDriveNumber;
      attributeRead = code == smart::SMART_RCV_DRIVE_DATA &&
                      request.irDriveRegs.bCommandReg == smart::SMART_CMD &&
                      request.irDriveRegs.bFeaturesReg == smart::READ_ATTRIBUTES;
    }
    const bool ok = call(handle, code, in, inSize, out, outSize, returned);
    if (attributeRead && !ok) failedReads_.insert(device);
    return ok;
  }

  bool closeHandle(smart::Handle handle) override { return inner_.closeHandle(handle); }
  // The inner driver's devices, each missing at random, whatever its number: devices disappear
  // from the list and come back.
  std::vector<smart::AtaDevice> listDevices(
      smart::Handle handle, const smart::GETVERSIONINPARAMS& version) const override {
    std::vector<smart::AtaDevice> devices = inner_.listDevices(handle, version);
    std::erase_if(devices, [this](const smart::AtaDevice&) { return roll(faultPercent_); });
    return devices;
  }
  smart::DevicePlace devicePlace(smart::Handle handle, std::uint8_t device) const override {
    return inner_.devicePlace(handle, device);
  }
  std::string deviceName(smart::Handle handle, std::uint8_t device) const override {
    return inner_.deviceName(handle, device);
  }
  smart::DiskTemperatureLimits diskTemperatureLimits(smart::Handle handle,
                                                     std::uint8_t device) const override {
    return inner_.diskTemperatureLimits(handle, device);
  }
  int lastError() const override { return error_ ? error_ : inner_.lastError(); }

  // 0 turns the faults off (for a clean refresh at a checkpoint).
  void setFaultPercent(int percent) { faultPercent_ = percent; }

  // Devices whose attribute read failed in the scan since the last open.
  const std::set<int>& failedReads() const { return failedReads_; }
  long faults() const { return faults_; }

 private:
  enum class Fault { None, NoAnswer, Error, Short, Garbage };

  bool roll(int percent) const {
    return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
  }

  bool fail(int error) {
    error_ = error;
    ++faults_;
    return false;
  }

  bool call(smart::Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
            void* out, std::uint32_t outSize, std::uint32_t* returned) {
    Fault fault = Fault::None;
    if (roll(faultPercent_))
      fault = static_cast<Fault>(std::uniform_int_distribution<int>(1, 4)(random_));
    if (fault == Fault::NoAnswer) return fail(ETIMEDOUT);
    if (fault == Fault::Error) {
      // The device answered with an error: ABORTED in the error register, ERR in the status.
      if (out && outSize >= smart::kOutHeaderSize) {
        std::memset(out, 0, outSize);
        // Copied, not cast: the caller's buffer need not be aligned for the record.
        smart::OutHeader header{};
        header.DriverStatus.bDriverError = 0x04;
        header.DriverStatus.bIDEStatus = 0x51;
        std::memcpy(out, &header, sizeof header);
      }
      if (returned) *returned = 0;
      return fail(EIO);
    }
    const bool ok = inner_.deviceIoControl(handle, code, in, inSize, out, outSize, returned);
    if (!ok || !out) return ok;
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (code == smart::SMART_GET_VERSION) return true;  // devices vanish from listDevices
    if (fault == Fault::Short && returned) {
      const std::uint32_t got = std::min(*returned, outSize);
      const auto keep = std::uniform_int_distribution<std::uint32_t>(0, got)(random_);
      std::memset(bytes + keep, 0, outSize - keep);
      *returned = keep;
      ++faults_;
    } else if (fault == Fault::Garbage && outSize > smart::kOutHeaderSize) {
      for (std::uint32_t i = smart::kOutHeaderSize; i < outSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(random_());
      ++faults_;
    }
    return true;
  }

  smart::SmartDriver& inner_;
  mutable std::mt19937 random_;  // listDevices rolls too
  int faultPercent_;
  int error_ = 0;
  long faults_ = 0;
  std::set<int> failedReads_;
};

}  // namespace korvane::bench
