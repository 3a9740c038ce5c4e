// Starting and aborting a drive's self-test: what the drive page, `korvane --self-test` and the
// window's refresh ask of a drive, and how it went. A test is started only where the drive says it
// offers it, and a sleeping disk is woken for it only when the user said so.
#pragma once

#include <cstdint>
#include <string>

#include "NvmeDriver.h"
#include "SmartDriver.h"

namespace korvane {

enum class SelfTestRequest { Short, Extended, Conveyance, Abort };

// "short", "extended", "conveyance", "abort": the command line's words.
const char* selfTestRequestName(SelfTestRequest request);

struct SelfTestStart {
  enum class Outcome {
    Started,       // the drive took the command (a test started, or the running one aborted)
    NotPermitted,  // the caller may not start a test; nothing was sent
    Asleep,        // the disk sleeps and was not to be woken; nothing was sent
    NotOffered,    // the drive does not offer this test (or none runs to abort)
    NoSuchDrive,   // no drive of that name
    Failed,        // the drive or the driver refused or failed; `error` says why
  };
  Outcome outcome = Outcome::Failed;
  int error = 0;  // the system's error number for Failed
  // One line for the user: "Short self-test started on sda: about 2 minutes.", "Starting a
  // self-test needs root or an active local session." ...
  std::string message;
};

// Starts (or aborts) a self-test on ATA device `device` (its kernel name, "sda"), through one
// handle of its own on `driver`. Asks the disk's power mode first and sends nothing more to a
// sleeping disk unless `wakeIfAsleep`; reads its SMART data to check the test is offered.
SelfTestStart startAtaSelfTest(smart::SmartDriver& driver, const std::string& device,
                               SelfTestRequest request, bool wakeIfAsleep);
// The same for NVMe controller `controller` ("nvme0"): Identify Controller says whether the
// controller offers Device Self-test; an NVMe drive offers no conveyance test.
SelfTestStart startNvmeSelfTest(smart::NvmeDriver& driver, const std::string& controller,
                                SelfTestRequest request);

}  // namespace korvane
