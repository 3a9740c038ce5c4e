// The machine's local NVMe controllers as sysfs lists them. Shared by the program and the
// privileged helper, which both find the controllers themselves and must agree on their names.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::smart {

struct NvmeControllerEntry {
  unsigned number = 0;          // N of nvmeN
  std::string name;             // "nvmeN"
  dev_t dev = 0;                // the character device's number, from sysfs "dev"
  std::filesystem::path sysfs;  // <sysRoot>/class/nvme/nvmeN
};

// N of "nvmeN" (decimal digits only, no sign or leading zero except "nvme0").
std::optional<unsigned> parseControllerName(std::string_view name);

// The controllers under <sysRoot>/class/nvme whose transport is "pcie" and whose dev number
// reads, in controller-number order. Fabrics controllers (tcp, rdma, fc, loop) are left out:
// they are not drives of this machine.
std::vector<NvmeControllerEntry> listNvmeControllers(const std::filesystem::path& sysRoot);

// "major:minor" as sysfs writes a device number.
std::optional<dev_t> parseDevNumber(std::string_view text);

}  // namespace korvane::smart
