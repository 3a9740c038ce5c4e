// One NVMe drive as the scan knows it, put together from whatever could be read of its
// controller: the decoded answers, or the kernel's view where the controller could not be asked,
// and one status line saying what could not be read and why, in the system's words.
#pragma once

#include "Nvme.h"
#include "NvmeDriver.h"

namespace korvane {

decode::NvmeDrive makeNvmeDrive(const smart::NvmeDriveRead& read);

}  // namespace korvane
