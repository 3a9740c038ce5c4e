// korvane-smart-helper: carries out Korvane's ATA commands and NVMe admin commands for an
// unprivileged user interface. Installed with CAP_SYS_RAWIO (raw ATA commands), CAP_SYS_ADMIN
// (NVMe admin commands: the kernel allows the health log page only with it) and
// CAP_DAC_READ_SEARCH (opening the device nodes read-only); it needs none of them as root. It
// takes no argument, option or environment variable: it finds the devices itself, talks on
// standard input and output, and keeps nothing between runs.
//
// Once it has opened the fixed disks' and the NVMe controllers' nodes it gives up every
// capability but CAP_SYS_RAWIO (and CAP_SYS_ADMIN when it opened a controller to ask) and every
// system call its request loop does not make (see Sandbox.h); it ends when its input ends, when
// no request comes for a few seconds, or when a scan's worth of commands for the devices it found
// is done (Server.h).
//
// Whether its caller may start or abort a self-test (root, or a user with an active local
// session: SelfTestRights.h) is decided once, before it locks itself down; the answer is kept for
// its life and the requests that start or abort a test are refused without it.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Devices.h"
#include "HelperProtocol.h"
#include "NvmeAdmin.h"
#include "Sandbox.h"
#include "SelfTestRights.h"
#include "Server.h"

namespace {

using korvane::writeFully;
using namespace korvane::smart;
using namespace korvane::smart::helper;

int stop(const char* what, int error) {
  const std::string line =
      std::string("korvane-smart-helper: ") + what + ": " + std::strerror(error) + "\n";
  [[maybe_unused]] const bool ok = writeFully(STDERR_FILENO, line.data(), line.size());
  sendGreeting(STDOUT_FILENO, error, {});
  return 1;
}

// The ATA commands on the map's devices, the NVMe admin commands on the opened controllers.
class HelperRunner : public DeviceRunner {
 public:
  HelperRunner(const DeviceMap& map, const NvmeControllerMap& nvme)
      : DeviceRunner(map), nvme_(nvme) {}
  int runNvme(std::uint32_t controller, NvmeCommand command,
              std::span<std::uint8_t> data) override {
    return runNvmeRequest(nvme_, controller, command, data);
  }

 private:
  const NvmeControllerMap& nvme_;
};

}  // namespace

int main() {
  // The greeting must come in the driver's time however many devices there are.
  const ProbingOver probingOver = probingDeadline();
  NodeProber prober;
  const DeviceMap map = buildDeviceMap(listCandidates("/sys"), prober, probingOver);
  // NVMe controllers: opened once here, like the ATA devices, while the helper may still open.
  const NvmeControllerMap nvme = openNvmeControllers(listNvmeControllers("/sys"));
  // The caller's right to start a self-test: logind's state is read now, while files may still be
  // opened.
  const CallerRights rights{mayStartSelfTests(readCallerFacts(::getppid(), ::getuid()))};
  const bool openNodes = std::any_of(map.devices.begin(), map.devices.end(),
                                     [](const Device& d) { return d.removable; });
  // Before anything else is read or written, whether the drives answered or not.
  if (const int error = lockDown(openNodes, nvme.anyOpen()); error != 0)
    return stop("cannot give up its rights", error);
  if (map.error != 0) return stop("cannot ask the drives", map.error);
  if (map.notProbed != 0) {
    const std::string line = "korvane-smart-helper: the time for finding the drives ran out with " +
                             std::to_string(map.notProbed) + " devices not asked\n";
    [[maybe_unused]] const bool ok = writeFully(STDERR_FILENO, line.data(), line.size());
  }
  if (!sendGreeting(STDOUT_FILENO, 0, versionRecord(map), greetedDevices(map))) return 1;
  HelperRunner runner(map, nvme);
  return serve(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, map.devices.size(), runner,
               limitsFor(map.devices.size(), nvme.controllers.size()), rights);
}
