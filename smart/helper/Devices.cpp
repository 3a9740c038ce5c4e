#include "Devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "AtaPassThrough.h"
#include "HelperProtocol.h"
#include "PowerMode.h"
#include "Sandbox.h"
#include "SelfCheck.h"
#include "SysfsText.h"

namespace korvane::smart::helper {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// "major:minor" as sysfs writes it in a block device's dev file.
std::optional<dev_t> readDevNumber(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const std::size_t colon = text.find(':');
  unsigned major = 0, minor = 0;
  if (colon == std::string::npos || !parseDecimal(std::string_view(text).substr(0, colon), major) ||
      !parseDecimal(std::string_view(text).substr(colon + 1), minor))
    return std::nullopt;
  return makedev(major, minor);
}

// The libata port directory ("ataN") above a SCSI device, and N.
std::optional<unsigned> ataPortOf(const fs::path& scsiDevice) {
  std::error_code ec;
  const fs::path real = fs::canonical(scsiDevice, ec);
  if (ec) return std::nullopt;
  for (const fs::path& part : real) {
    const std::string name = part.string();
    unsigned port = 0;
    if (name.starts_with("ata") && parseDecimal(std::string_view(name).substr(3), port))
      return port;
  }
  return std::nullopt;
}

// The kernel's IDENTIFY copy of the libata disk at SCSI `address`: libata names its devices
// devN.T (port N, device T = the SCSI target) or, behind a port multiplier, devN.C.0 (C = the
// SCSI channel, the multiplier's port).
std::optional<std::array<std::uint8_t, kSectorSize>> readKernelIdentify(
    const fs::path& sysRoot, const fs::path& scsiDevice,
    const std::array<std::uint64_t, 4>& address) {
  const auto port = ataPortOf(scsiDevice);
  if (!port || address[3] != 0) return std::nullopt;
  std::vector<std::string> names;
  const std::string prefix = "dev" + std::to_string(*port) + ".";
  if (address[1] == 0) names.push_back(prefix + std::to_string(address[2]));
  if (address[2] == 0) names.push_back(prefix + std::to_string(address[1]) + ".0");
  for (const std::string& name : names) {
    std::ifstream in(sysRoot / "class" / "ata_device" / name / "id");
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto sector = parseKernelIdentify(text)) return sector;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::array<std::uint8_t, kSectorSize>> parseKernelIdentify(std::string_view text) {
  std::array<std::uint8_t, kSectorSize> sector{};
  std::size_t words = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\n') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::string_view token = text.substr(at, end - at);
    std::uint16_t word = 0;
    if (words == kSectorSize / 2 || token.size() != 4) return std::nullopt;
    const auto [stop, ec] = std::from_chars(token.data(), token.data() + token.size(), word, 16);
    if (ec != std::errc{} || stop != token.data() + token.size()) return std::nullopt;
    sector[2 * words] = static_cast<std::uint8_t>(word & 0xFF);
    sector[2 * words + 1] = static_cast<std::uint8_t>(word >> 8);
    ++words;
    at = end;
  }
  if (words != kSectorSize / 2) return std::nullopt;
  return sector;
}

std::vector<Candidate> listCandidates(const fs::path& sysRoot) {
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "scsi_device", ec)) {
    const auto address = parseScsiAddress(entry.path().filename().string());
    if (!address) continue;
    std::error_code blockEc;
    for (const auto& block : fs::directory_iterator(entry.path() / "device" / "block", blockEc)) {
      Candidate c;
      c.address = *address;
      c.name = block.path().filename().string();
      if (!isPlainDeviceName(c.name)) continue;  // also what the greeting can carry
      if (c.name.starts_with("sd")) {
        c.atapi = false;
      } else if (c.name.starts_with("sr")) {
        c.atapi = true;
      } else {
        continue;
      }
      const auto dev = readDevNumber(block.path() / "dev");
      if (!dev) continue;
      c.dev = *dev;
      std::ifstream removable(block.path() / "removable");
      std::string flag;
      c.removable = !(std::getline(removable, flag) && flag == "0");
      if (!c.atapi) {
        c.kernelIdentify = readKernelIdentify(sysRoot, entry.path() / "device", c.address);
        std::ifstream runtime(entry.path() / "device" / "power" / "runtime_status");
        std::string status;
        c.runtimeSuspended = std::getline(runtime, status) && status == "suspended";
      }
      candidates.push_back(std::move(c));
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.address < b.address; });
  return candidates;
}

UniqueFd openNode(const std::string& name, dev_t dev, int& error) {
  const std::string node = "/dev/" + name;
  UniqueFd fd(::open(node.c_str(), kNodeOpenFlags));
  if (fd.get() < 0) {
    error = errno;
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != dev) {
    error = ENODEV;
    return UniqueFd();
  }
  error = 0;
  return fd;
}

ProbeResult NodeProber::probe(const Candidate& candidate) {
  ProbeResult result;
  UniqueFd fd = openNode(candidate.name, candidate.dev, result.error);
  if (fd.get() < 0) return result;
  if (candidate.runtimeSuspended && !candidate.atapi) {
    // Any command would resume the disk: a libata disk is ATA without asking, any other is left.
    if (!candidate.kernelIdentify) {
      result.error = EAGAIN;
      return result;
    }
    if (!candidate.removable) result.fd = std::move(fd);
    return result;
  }
  // Neither command needs the medium: a disk in standby stays in standby.
  const AtaCommand command =
      candidate.atapi ? AtaCommand::IdentifyPacketDevice : AtaCommand::CheckPowerMode;
  std::array<std::uint8_t, kSectorSize> sector{};
  const AtaOutcome outcome =
      sendFirstCommand(fd.get(), command, candidate.atapi, sector, result.cdb);
  result.error = outcome.error;
  // A removable device's node is closed again; a fixed device's stays open.
  if (!candidate.removable) result.fd = std::move(fd);
  return result;
}

ProbingOver probingDeadline() {
  const auto deadline = std::chrono::steady_clock::now() + kProbingTime;
  return [deadline] { return std::chrono::steady_clock::now() >= deadline; };
}

DeviceMap buildDeviceMap(const std::vector<Candidate>& candidates, Prober& prober,
                         const ProbingOver& over) {
  DeviceMap map;
  bool timeSpent = false;
  for (const Candidate& candidate : candidates) {
    if (map.devices.size() == static_cast<std::size_t>(kMaxAtaDevices)) break;
    // A libata disk is ATA whatever its probe answered: listed, it is asked and says why not.
    const bool knownAta = !candidate.atapi && candidate.kernelIdentify.has_value();
    if (!timeSpent) timeSpent = over();
    ProbeResult probe;
    if (timeSpent) {
      ++map.notProbed;
      if (!knownAta) continue;
      probe.error = ETIMEDOUT;  // not probed: its node was never opened
    } else {
      probe = prober.probe(candidate);
    }
    if (probe.error == EPERM || probe.error == EACCES) {
      map.devices.clear();
      map.error = probe.error;
      return map;
    }
    if ((probe.error != 0 || (!candidate.removable && probe.fd.get() < 0)) && !knownAta) continue;
    // A removable device's node is never kept open, whatever the prober gave back.
    if (candidate.removable) probe.fd = UniqueFd();
    map.devices.push_back(Device{std::move(probe.fd), candidate.atapi, candidate.name,
                                 candidate.removable, candidate.dev, candidate.kernelIdentify,
                                 candidate.runtimeSuspended, probe.error, probe.cdb});
  }
  return map;
}

GETVERSIONINPARAMS versionRecord(const DeviceMap& map) {
  GETVERSIONINPARAMS version{};
  version.bVersion = kHelperVersion;
  version.bRevision = kHelperRevision;
  version.fCapabilities = kHelperCapabilities;
  version.bIDEDeviceMap = deviceMapOf(greetedDevices(map));
  return version;
}

std::vector<GreetedDevice> greetedDevices(const DeviceMap& map) {
  std::vector<GreetedDevice> devices;
  for (const Device& d : map.devices) devices.push_back({d.atapi, d.name});
  return devices;
}

AtaOutcome DeviceRunner::run(std::uint8_t device, AtaCommand command,
                             std::span<std::uint8_t, kSectorSize> data) {
  const Device& d = map_.devices.at(device);
  if (d.atapi && (startsSelfTest(command) || command == AtaCommand::SmartReadSelfTestLog ||
                  command == AtaCommand::SmartReadErrorLog)) {
    // A CD/DVD drive has no SMART logs or self-tests: nothing is sent to it.
    AtaOutcome refused;
    refused.error = EOPNOTSUPP;
    return refused;
  }
  if (command == AtaCommand::IdentifyDevice && d.kernelIdentify) {
    // The kernel's copy: nothing reaches the device.
    std::copy(d.kernelIdentify->begin(), d.kernelIdentify->end(), data.begin());
    AtaOutcome copied;
    copied.dataBytes = kSectorSize;
    return copied;
  }
  if (command == AtaCommand::CheckPowerMode && d.runtimeSuspended) {
    // Stopped by the kernel: the answer is known, and asking would spin the disk up.
    AtaOutcome stopped;
    stopped.registers = ReturnedRegisters{0, kPowerStandby, 0, 0, 0, 0, 0};
    stopped.registerFlags = static_cast<std::uint8_t>(
        kSuspendedByKernel | (d.kernelIdentify ? kIdentityWithoutMedium : 0));
    return stopped;
  }
  AtaOutcome failed;
  UniqueFd own;
  int fd = d.fd.get();
  if (d.removable) {
    own = openNode(d.name, d.dev, failed.error);
    if (own.get() < 0) return failed;
    fd = own.get();
  } else if (fd < 0) {
    // A disk whose node could not be opened while the helper still could: why, at every command.
    failed.error = d.probeError != 0 ? d.probeError : ENODEV;
    return failed;
  }
  AtaOutcome outcome = send_(fd, command, data, d.cdb);
  if (command == AtaCommand::CheckPowerMode)
    outcome.registerFlags = d.kernelIdentify ? kIdentityWithoutMedium : 0;
  if (command == AtaCommand::SmartReturnStatus)
    outcome.registerFlags = d.cdb == PassThroughCdb::Twelve ? kSelfCheckMidOnly : 0;
  return outcome;
}

}  // namespace korvane::smart::helper
