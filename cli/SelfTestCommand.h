// `korvane --self-test short|extended|conveyance|abort DEVICE [--wake]`: starts a drive's
// self-test (or aborts the one running) and says how it went, in words and in the exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "NvmeDriver.h"
#include "SmartDriver.h"

namespace korvane::cli {

// The exit statuses; 2, arguments not understood, is every mode's.
inline constexpr int kSelfTestStarted = 0;
inline constexpr int kSelfTestFailed = 1;
inline constexpr int kSelfTestNotPermitted = 3;
inline constexpr int kSelfTestAsleep = 4;
inline constexpr int kSelfTestNotOffered = 5;
inline constexpr int kSelfTestNoSuchDrive = 6;

// Whether the arguments are the self-test command's: --self-test is among them.
bool isSelfTestCommand(const std::vector<std::string>& arguments);

// The drive a DEVICE argument names, as the report and the JSON name drives: "/dev/sda" is
// "sda", "nvme0" and "sda" are themselves.
std::string selfTestDriveName(const std::string& argument);

// Starts the test: an NVMe controller when `nvme` lists one of that name, otherwise an ATA disk
// (woken for it only with --wake). The message goes to `out` when the test started (or the
// running one was aborted), to `err` otherwise; arguments not understood are named on `err`
// with the usage (status 2).
int runSelfTestCommand(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                       smart::NvmeDriver* nvme, std::ostream& out, std::ostream& err);

}  // namespace korvane::cli
