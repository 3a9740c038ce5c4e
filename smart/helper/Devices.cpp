#include "Devices.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "AtaPassThrough.h"
#include "HelperProtocol.h"
#include "Sandbox.h"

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

template <typename T>
bool parseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// "host:channel:target:lun", four decimal numbers.
std::optional<std::array<std::uint64_t, 4>> parseAddress(std::string_view text) {
  std::array<std::uint64_t, 4> address{};
  for (std::size_t i = 0; i < address.size(); ++i) {
    const std::size_t colon = text.find(':');
    const bool last = i + 1 == address.size();
    if (last != (colon == std::string_view::npos)) return std::nullopt;
    if (!parseNumber(text.substr(0, colon), address[i])) return std::nullopt;
    if (!last) text.remove_prefix(colon + 1);
  }
  return address;
}

// "major:minor" as sysfs writes it in a block device's dev file.
std::optional<dev_t> readDevNumber(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const std::size_t colon = text.find(':');
  unsigned major = 0, minor = 0;
  if (colon == std::string::npos || !parseNumber(std::string_view(text).substr(0, colon), major) ||
      !parseNumber(std::string_view(text).substr(colon + 1), minor))
    return std::nullopt;
  return makedev(major, minor);
}

}  // namespace

std::vector<Candidate> listCandidates(const fs::path& sysRoot) {
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "scsi_device", ec)) {
    const auto address = parseAddress(entry.path().filename().string());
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
      candidates.push_back(std::move(c));
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.address < b.address; });
  return candidates;
}

int lockDevice(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EBUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
  result.error = lockDevice(fd.get(), kLockWait);
  if (result.error != 0) return result;
  const AtaCommand command =
      candidate.atapi ? AtaCommand::IdentifyPacketDevice : AtaCommand::IdentifyDevice;
  std::array<std::uint8_t, kSectorSize> sector{};
  const AtaOutcome outcome = runAtaCommand(fd.get(), command, sector);
  if (outcome.error != 0) {
    result.error = outcome.error;
    return result;
  }
  // Closing the node releases the lock; a fixed device's stays open and is unlocked.
  if (candidate.removable) return result;
  ::flock(fd.get(), LOCK_UN);
  result.fd = std::move(fd);
  return result;
}

DeviceMap buildDeviceMap(const std::vector<Candidate>& candidates, Prober& prober) {
  DeviceMap map;
  for (const Candidate& candidate : candidates) {
    if (map.devices.size() == static_cast<std::size_t>(kMaxDevices)) break;
    ProbeResult probe = prober.probe(candidate);
    if (probe.error == EPERM || probe.error == EACCES) {
      map.devices.clear();
      map.error = probe.error;
      return map;
    }
    if (probe.error != 0 || (!candidate.removable && probe.fd.get() < 0)) continue;
    // A removable device's node is never kept open, whatever the prober gave back.
    if (candidate.removable) probe.fd = UniqueFd();
    map.devices.push_back(Device{std::move(probe.fd), candidate.atapi, candidate.name,
                                 candidate.removable, candidate.dev});
  }
  return map;
}

GETVERSIONINPARAMS versionRecord(const DeviceMap& map) {
  GETVERSIONINPARAMS version{};
  version.bVersion = kHelperVersion;
  version.bRevision = kHelperRevision;
  version.fCapabilities = kHelperCapabilities;
  for (std::size_t i = 0; i < map.devices.size(); ++i) {
    version.bIDEDeviceMap |= static_cast<std::uint8_t>(1u << i);
    if (map.devices[i].atapi) version.bIDEDeviceMap |= static_cast<std::uint8_t>(1u << (i + 4));
  }
  return version;
}

std::vector<std::string> deviceNames(const DeviceMap& map) {
  std::vector<std::string> names;
  for (const Device& d : map.devices) names.push_back(d.name);
  return names;
}

AtaOutcome DeviceRunner::run(std::uint8_t device, AtaCommand command,
                             std::span<std::uint8_t, kSectorSize> data) {
  const Device& d = map_.devices.at(device);
  AtaOutcome failed;
  UniqueFd own;
  int fd = d.fd.get();
  if (d.removable) {
    own = openNode(d.name, d.dev, failed.error);
    if (own.get() < 0) return failed;
    fd = own.get();
  }
  failed.error = lockDevice(fd, lockWait_);
  if (failed.error != 0) return failed;
  const AtaOutcome outcome = send_(fd, command, data);
  if (!d.removable) ::flock(fd, LOCK_UN);
  return outcome;
}

}  // namespace korvane::smart::helper
