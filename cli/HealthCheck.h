// `korvane --check`: the health verdict of every drive, one line each, and an exit status in the
// convention of monitoring plugins (Nagios, Icinga, Sensu), so that a fleet's checks can run it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "NvmeDriver.h"
#include "Scan.h"
#include "SmartDriver.h"

namespace korvane::cli {

// The plugin statuses.
inline constexpr int kCheckOk = 0;
inline constexpr int kCheckWarning = 1;
inline constexpr int kCheckCritical = 2;
inline constexpr int kCheckUnknown = 3;

// One line per ATA disk and NVMe drive, in scan order: its name, model, verdict and gravest
// reason ("sdb ST2000DM008-2FR102: warning: 12 sectors wait to be remapped (attribute C5)"). A
// drive without a verdict says why: asleep and left so, or what could not be read. Optical drives
// carry no health data and are left out. The drives' own text is escaped.
std::vector<std::string> healthCheckLines(const ScanResult& scan);

// 2 when a drive is failing; else 3 when something could not be read (the ATA disks could not be
// asked, a drive's read failed, the scan ran out of time); else 1 when a drive has a warning; else
// 0. A disk asleep and left so leaves the status alone.
int healthCheckStatus(const ScanResult& scan);

// Whether the arguments ask for the check: "--check", with "--wake" before or after it.
bool isHealthCheckCommand(const std::vector<std::string>& arguments);

// Scans once (waking sleeping disks only with --wake), writes the lines to `out` and returns the
// status; problems reading are named on `err`.
int runHealthCheck(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                   smart::NvmeDriver* nvme, const LimitSettings& limits, std::ostream& out,
                   std::ostream& err);

}  // namespace korvane::cli
