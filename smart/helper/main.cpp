// korvane-smart-helper: carries out Korvane's four ATA commands for an unprivileged user interface.
// Installed with CAP_SYS_RAWIO (raw ATA commands) and CAP_DAC_READ_SEARCH (opening the device
// nodes read-only); it needs neither when run as root. It takes no argument, option or
// environment variable: it finds the devices itself, talks on standard input and output, and
// keeps nothing between runs.
#include <unistd.h>

#include <cstring>
#include <string>

#include "AtaPassThrough.h"
#include "Devices.h"
#include "HelperProtocol.h"
#include "Server.h"

namespace {

using namespace korvane::smart;
using namespace korvane::smart::helper;

class DeviceRunner : public CommandRunner {
 public:
  explicit DeviceRunner(const DeviceMap& map) : map_(map) {}
  AtaOutcome run(std::uint8_t device, AtaCommand command, const IDEREGS& regs,
                 std::span<std::uint8_t, kSectorSize> data) override {
    return runAtaCommand(map_.devices.at(device).fd.get(), command, regs, data);
  }

 private:
  const DeviceMap& map_;
};

}  // namespace

int main() {
  NodeProber prober;
  const DeviceMap map = buildDeviceMap(listCandidates("/sys"), prober);
  if (map.error != 0) {
    const std::string line = std::string("korvane-smart-helper: cannot ask the drives: ") +
                             std::strerror(map.error) + "\n";
    [[maybe_unused]] const bool ok = writeFully(STDERR_FILENO, line.data(), line.size());
    sendGreeting(STDOUT_FILENO, map.error, {});
    return 1;
  }
  if (!sendGreeting(STDOUT_FILENO, 0, versionRecord(map))) return 1;
  DeviceRunner runner(map);
  return serve(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, map.devices.size(), runner);
}
