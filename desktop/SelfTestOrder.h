// A self-test the user asked for on a drive's page, and what carries it out.
#pragma once

#include <functional>
#include <string>

#include "SelfTestControl.h"

namespace korvane {

// Started (or aborted) by the next refresh's reading before it reads the drives, so that no
// command reaches a drive from two threads at once and the page shows the test running as soon as
// the drive reports it.
struct SelfTestOrder {
  bool nvme = false;    // an NVMe controller, else an ATA disk
  std::string drive;    // the kernel's name: "sda", "nvme0"
  std::string caption;  // the drive's page caption, for the messages
  SelfTestRequest request = SelfTestRequest::Short;
  bool wakeIfAsleep = false;  // the user said to wake a sleeping disk for it
};

// Carries a SelfTestOrder out on the reading's drivers (the program: startAtaSelfTest or
// startNvmeSelfTest), on the reading's thread.
using SelfTestStarter = std::function<SelfTestStart(const SelfTestOrder&)>;

}  // namespace korvane
