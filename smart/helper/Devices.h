// The helper's devices: the machine's ATA devices in SCSI address order, found in sysfs and
// confirmed by an IDENTIFY through ATA pass-through. The first four become devices 0 to 3.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Ioctl.h"

namespace korvane::smart::helper {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// A SCSI device with a disk (sdX) or CD/DVD (srX) block device.
struct Candidate {
  std::array<std::uint64_t, 4> address{};  // host, channel, target, lun
  std::string name;                        // block device name
  bool atapi = false;                      // srX: asked IDENTIFY PACKET DEVICE
  dev_t dev = 0;                           // the block device number sysfs gives
};

// Reads <sysRoot>/class/scsi_device, sorted by address numerically.
std::vector<Candidate> listCandidates(const std::filesystem::path& sysRoot);

struct ProbeResult {
  UniqueFd fd;    // open device node when the device answered its IDENTIFY
  int error = 0;  // otherwise why not
};

class Prober {
 public:
  virtual ~Prober() = default;
  virtual ProbeResult probe(const Candidate& candidate) = 0;
};

// Opens /dev/<name> (checked against the sysfs device number) and sends IDENTIFY DEVICE, or
// IDENTIFY PACKET DEVICE to an ATAPI device.
class NodeProber : public Prober {
 public:
  ProbeResult probe(const Candidate& candidate) override;
};

struct Device {
  UniqueFd fd;
  bool atapi = false;
  std::string name;
};

struct DeviceMap {
  std::vector<Device> devices;  // at most four, devices 0 to 3
  int error = 0;                // EPERM or EACCES: no right to ask the devices
};

// Probes candidates in order until four devices answer. A device that refuses for lack of rights
// makes the whole map fail: without those rights which devices are ATA cannot be known.
DeviceMap buildDeviceMap(const std::vector<Candidate>& candidates, Prober& prober);

// The SMART_GET_VERSION answer: version 1, revision 1, capabilities ATA IDENTIFY (1), ATAPI
// IDENTIFY (2) and SMART commands (4), and the device map (bit n present, bit n+4 ATAPI).
inline constexpr std::uint8_t kHelperVersion = 1;
inline constexpr std::uint8_t kHelperRevision = 1;
inline constexpr std::uint32_t kHelperCapabilities = 0x7;
GETVERSIONINPARAMS versionRecord(const DeviceMap& map);

}  // namespace korvane::smart::helper
