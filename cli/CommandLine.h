// Korvane without a window: the report and the JSON document of one scan and the recorded
// temperature history, for servers and scripts. Nothing here links Qt, so the `korvane` command
// answers these modes without loading any of the desktop's libraries.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Environment.h"
#include "NvmeDriver.h"
#include "Scan.h"
#include "SmartDriver.h"

namespace korvane {

namespace volumes {
class VolumeSystem;
}

namespace cli {

// The desktop program's own option: start in the notification area without opening the window
// (the autostart entry's start). Like Qt's options it makes a start of the desktop program.
inline constexpr std::string_view kTrayOption = "--tray";

// Runs the command the arguments (without the program name) ask for and returns its exit
// status: 0 done, 1 something could not be read (the ATA disks, an NVMe drive's identity or
// health log) or a file not read or written, 2 arguments not understood (named on `err`, with the
// usage; see argumentError). What could be read is written all the same, and what could not is
// named on `err`. nullopt when the desktop program should start: no arguments, or nothing but Qt's
// standard ones (see QtArguments.h). `nvme` may be null: no NVMe drive is read. `environment`
// places the temperature history (--history, in the Linux build only); empty: the process
// environment.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  smart::SmartDriver& driver, smart::NvmeDriver* nvme,
                                  volumes::VolumeSystem* volumes, std::ostream& out,
                                  std::ostream& err, const EnvironmentLookup& environment = {});

// The JSON document of what a scan learned (the ATA devices, the NVMe drives and the volume
// list, when given): keys in alphabetical order, four spaces of indentation, a final newline.
std::string scanJson(const ScanResult& scan, volumes::VolumeSystem* volumes);

// What the command line did not understand in `arguments`, as one line for standard error
// without its newline: the argument it stopped at ("korvane: unknown option '--foo'", "korvane:
// --report needs a file (- for standard output)"), outside text with its control characters
// escaped.
std::string argumentError(const std::vector<std::string>& arguments);

// The usage text that --help prints.
const char* usageText();

}  // namespace cli
}  // namespace korvane
