// The helper's NVMe side: it finds the local PCIe controllers itself, opens each controller's
// character device once (checked against the device number sysfs gives), and carries out exactly
// the channel's admin commands, built here, through NVME_IOCTL_ADMIN_CMD: Identify Controller and
// Namespace, the health and Device Self-test logs, and Device Self-test with one of three codes.
#pragma once

#include <linux/nvme_ioctl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "Devices.h"
#include "NvmeControllers.h"
#include "Request.h"

namespace korvane::smart::helper {

inline constexpr std::uint8_t kNvmeAdminGetLogPage = 0x02;
inline constexpr std::uint8_t kNvmeAdminIdentify = 0x06;
inline constexpr std::uint32_t kNvmeIdentifyNamespaceCns = 0x00;
inline constexpr std::uint32_t kNvmeIdentifyControllerCns = 0x01;
inline constexpr std::uint8_t kNvmeAdminDeviceSelfTest = 0x14;
inline constexpr std::uint32_t kNvmeHealthLogId = 0x02;
inline constexpr std::uint32_t kNvmeSelfTestLogId = 0x06;
// Device Self-test's self-test codes (STC).
inline constexpr std::uint32_t kNvmeSelfTestShort = 0x1;
inline constexpr std::uint32_t kNvmeSelfTestExtended = 0x2;
inline constexpr std::uint32_t kNvmeSelfTestAbort = 0xF;
inline constexpr std::uint32_t kNvmeAllNamespaces = 0xFFFFFFFFu;
inline constexpr std::uint32_t kNvmeCommandTimeoutMs = 20000;

// The admin command for `command`, its data going to `buffer`; nullopt unless the buffer is
// exactly the command's size (nvmeAnswerSize: empty for a Device Self-test, which moves no
// data).
std::optional<nvme_admin_cmd> buildNvmeAdminCommand(NvmeCommand command,
                                                    std::span<std::uint8_t> buffer);

// Runs one command on an open controller node: 0, or an errno (EIO when the controller completed
// it with an error status).
int runNvmeAdminCommand(int fd, NvmeCommand command, std::span<std::uint8_t> buffer);

struct NvmeController {
  std::uint32_t number = 0;
  UniqueFd fd;
  int error = 0;  // why the node could not be opened (EACCES, ENODEV...), or 0
};

struct NvmeControllerMap {
  std::vector<NvmeController> controllers;  // in controller-number order
  const NvmeController* find(std::uint32_t number) const;
  // Whether any controller was opened: only then does the helper keep CAP_SYS_ADMIN.
  bool anyOpen() const;
};

// Opens <devRoot>/<name> read-only; ENODEV unless it is a character device with the number sysfs
// gives for that controller.
UniqueFd openNvmeNode(const std::filesystem::path& devRoot, const NvmeControllerEntry& entry,
                      int& error);

// Opens every listed controller. A controller that cannot be opened stays in the map with its
// error, which then answers its requests.
NvmeControllerMap openNvmeControllers(const std::vector<NvmeControllerEntry>& entries,
                                      const std::filesystem::path& devRoot = "/dev");

// Carries out a checked request on the map's controller: ENXIO when the helper did not find that
// controller, the open's error when its node could not be opened.
int runNvmeRequest(const NvmeControllerMap& map, std::uint32_t controller, NvmeCommand command,
                   std::span<std::uint8_t> buffer);

}  // namespace korvane::smart::helper
