// The helper's devices: the machine's ATA devices in SCSI address order, found in sysfs and
// confirmed by a command through ATA pass-through that never wakes a disk: CHECK POWER MODE for a
// disk (a disk in standby answers it without spinning up), IDENTIFY PACKET DEVICE for a CD/DVD
// drive. Every device that answers becomes a device, numbered from 0 in that order, up to 64
// (kMaxAtaDevices); the version record describes the first four. That command also decides the
// pass-through CDB
// every later command to the device is sent with (AtaPassThrough.h: 16 bytes, or 12 for a disk
// behind a bridge that knows only those).
//
// For a disk behind libata the kernel keeps the IDENTIFY data it read when it set the disk up
// (sysfs /sys/class/ata_device/devN.D/id, 256 words as hex text): the helper reads that copy while
// it enumerates and answers IDENTIFY DEVICE from it, so asking a disk's identity never reaches the
// disk, awake or asleep. A disk behind a USB bridge has no such copy: its IDENTIFY goes to it.
//
// A fixed disk's node stays open for the helper's life (opened while the helper still has the
// right to open it). A removable device's node (sysfs "removable" 1: optical drives, card readers,
// most USB sticks) is open only while a command runs, so that the helper never keeps its medium
// from being ejected; it is opened with the rights of the user who started the helper (the group
// or the desktop's access list that lets them use the drive), as the helper gives up the right to
// open any file before it serves requests.
//
// Nothing serialises helpers on a device but the kernel, which carries each pass-through command
// out whole: every command Korvane sends is complete in itself. A lock that any process able to
// open the node could take (flock) would let one user's stopped process keep every other user's
// monitoring from a disk.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "AtaPassThrough.h"
#include "HelperProtocol.h"
#include "Ioctl.h"
#include "Server.h"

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
  bool removable = true;                   // sysfs "removable"; unreadable counts as removable
  dev_t dev = 0;                           // the block device number sysfs gives
  // The kernel's copy of the IDENTIFY DEVICE sector, for a disk behind libata.
  std::optional<std::array<std::uint8_t, kSectorSize>> kernelIdentify;
  // sysfs power/runtime_status "suspended": the kernel's power management has the disk stopped,
  // and any command would make the kernel resume it (spin it up) first.
  bool runtimeSuspended = false;
};

// Reads <sysRoot>/class/scsi_device, sorted by address numerically, with the kernel's IDENTIFY
// copy of each libata disk.
std::vector<Candidate> listCandidates(const std::filesystem::path& sysRoot);

// The IDENTIFY sector from the text of an ata_device's id file: 256 words of four hex digits,
// each word stored low byte first as the device sends it. nullopt unless all 256 are there.
std::optional<std::array<std::uint8_t, kSectorSize>> parseKernelIdentify(std::string_view text);

struct ProbeResult {
  UniqueFd fd;    // open device node when a fixed device answered its probe (closed for a
                  // removable one)
  int error = 0;  // otherwise why not
  PassThroughCdb cdb = PassThroughCdb::Sixteen;  // the CDB the probe's command went in
};

// Opens /dev/<name> read-only and checks that it is the block device `dev`. Returns the
// descriptor, or -1 with `error` set.
UniqueFd openNode(const std::string& name, dev_t dev, int& error);

class Prober {
 public:
  virtual ~Prober() = default;
  virtual ProbeResult probe(const Candidate& candidate) = 0;
};

// Opens /dev/<name> (checked against the sysfs device number) and sends CHECK POWER MODE, or
// IDENTIFY PACKET DEVICE to an ATAPI device, as sendFirstCommand does. A device that completes
// CHECK POWER MODE takes ATA commands, whether or not its bridge returns the registers. A libata
// disk the kernel holds suspended is taken as it is, with no command (one would wake it); any
// other suspended disk is left out.
class NodeProber : public Prober {
 public:
  ProbeResult probe(const Candidate& candidate) override;
};

struct Device {
  UniqueFd fd;  // -1 for a removable device
  bool atapi = false;
  std::string name;
  bool removable = false;
  dev_t dev = 0;
  std::optional<std::array<std::uint8_t, kSectorSize>> kernelIdentify;
  bool runtimeSuspended = false;
  int probeError = 0;  // why its probe failed; a fixed device whose node is not open answers it
  PassThroughCdb cdb = PassThroughCdb::Sixteen;  // every command goes in the CDB its probe took
};

struct DeviceMap {
  std::vector<Device> devices;  // devices 0 to n-1, n at most kMaxAtaDevices
  int error = 0;                // EPERM or EACCES: no right to ask the devices
  std::size_t notProbed = 0;    // candidates left when the time for probing ran out
};

// How long the helper probes before it greets: a probe takes at most the quick command time
// (5 s), so the greeting comes within the driver's greeting time (greetingTimeout, 30 s) however
// many devices there are.
inline constexpr std::chrono::milliseconds kProbingTime{20'000};

// Whether the time for probing has run out; asked before each probe.
using ProbingOver = std::function<bool()>;
// kProbingTime from now on the steady clock.
ProbingOver probingDeadline();

// Probes candidates in order until kMaxAtaDevices devices answer (a further candidate is never
// probed) or `over` says the time is spent. A device that refuses for lack of rights makes the
// whole map fail: without those rights which devices are ATA cannot be known. A disk behind
// libata (the kernel keeps its IDENTIFY data, so it is an ATA disk) is listed even when its probe
// fails, so that the scan asks it and says why it could not be read; any other device that does
// not complete its probe is taken for one that does not speak ATA. Once the time is spent, the
// libata disks not probed are listed unopened with ETIMEDOUT (their commands answer it) and the
// other candidates are left out.
DeviceMap buildDeviceMap(
    const std::vector<Candidate>& candidates, Prober& prober,
    const ProbingOver& over = [] { return false; });

// The SMART_GET_VERSION answer: version 1, revision 1, capabilities ATA IDENTIFY (1), ATAPI
// IDENTIFY (2) and SMART commands (4), and the device map of devices 0 to 3 (deviceMapOf).
inline constexpr std::uint8_t kHelperVersion = 1;
inline constexpr std::uint8_t kHelperRevision = 1;
inline constexpr std::uint32_t kHelperCapabilities = 0x7;
GETVERSIONINPARAMS versionRecord(const DeviceMap& map);
// Every device, ATAPI or not, with its kernel name ("sda", "sr0") in device order, for the
// greeting.
std::vector<GreetedDevice> greetedDevices(const DeviceMap& map);

// Carries out commands on the map's devices: on the device's open node or, for a removable
// device, on its node opened for this command alone (an error opening it is the command's error).
// IDENTIFY DEVICE of a device with the kernel's copy is answered from that copy, with no command;
// CHECK POWER MODE's outcome says so (kIdentityWithoutMedium). CHECK POWER MODE of a disk the
// kernel held suspended when the helper started is not sent either: standby (count 00h) with
// kSuspendedByKernel. SMART RETURN STATUS sent in a 12-byte CDB says so (kSelfCheckMidOnly).
// An ATAPI device is never sent SMART READ LOG or a self-test start: EOPNOTSUPP.
class DeviceRunner : public CommandRunner {
 public:
  using Send = AtaSend;
  explicit DeviceRunner(const DeviceMap& map, Send send = runAtaCommand) : map_(map), send_(send) {}
  AtaOutcome run(std::uint8_t device, AtaCommand command,
                 std::span<std::uint8_t, kSectorSize> data) override;

 private:
  const DeviceMap& map_;
  Send send_;
};

}  // namespace korvane::smart::helper
