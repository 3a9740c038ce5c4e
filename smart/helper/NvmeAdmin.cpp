#include "NvmeAdmin.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane::smart::helper {

namespace fs = std::filesystem;

std::optional<nvme_admin_cmd> buildNvmeAdminCommand(NvmeCommand command,
                                                    std::span<std::uint8_t> buffer) {
  if (buffer.size() != nvmeAnswerSize(command)) return std::nullopt;
  nvme_admin_cmd cmd;
  std::memset(&cmd, 0, sizeof cmd);
  cmd.addr = reinterpret_cast<std::uintptr_t>(buffer.data());
  cmd.data_len = static_cast<std::uint32_t>(buffer.size());
  cmd.timeout_ms = kNvmeCommandTimeoutMs;
  switch (command) {
    case NvmeCommand::IdentifyController:
      cmd.opcode = kNvmeAdminIdentify;
      cmd.nsid = 0;
      cmd.cdw10 = kNvmeIdentifyControllerCns;
      return cmd;
    case NvmeCommand::IdentifyNamespace:
      cmd.opcode = kNvmeAdminIdentify;
      cmd.nsid = 1;
      cmd.cdw10 = kNvmeIdentifyNamespaceCns;
      return cmd;
    case NvmeCommand::HealthLog: {
      // CDW10: the number of dwords minus one (NUMDL) in bits 31:16, the log identifier in bits
      // 7:0; the upper half of the count (NUMDU, CDW11) and the offset (CDW12-13) stay zero.
      const std::uint32_t dwordsLessOne = static_cast<std::uint32_t>(buffer.size() / 4 - 1);
      cmd.opcode = kNvmeAdminGetLogPage;
      cmd.nsid = kNvmeAllNamespaces;
      cmd.cdw10 = (dwordsLessOne << 16) | kNvmeHealthLogId;
      return cmd;
    }
    case NvmeCommand::SelfTestLog: {
      // The Device Self-test log is the controller's: NSID 0, the same CDW10 layout.
      const std::uint32_t dwordsLessOne = static_cast<std::uint32_t>(buffer.size() / 4 - 1);
      cmd.opcode = kNvmeAdminGetLogPage;
      cmd.nsid = 0;
      cmd.cdw10 = (dwordsLessOne << 16) | kNvmeSelfTestLogId;
      return cmd;
    }
    case NvmeCommand::StartShortSelfTest:
    case NvmeCommand::StartExtendedSelfTest:
    case NvmeCommand::AbortSelfTest:
      // Device Self-test: no data; every namespace the controller has (NSID FFFFFFFFh); the
      // self-test code (STC) in CDW10 bits 3:0.
      cmd.opcode = kNvmeAdminDeviceSelfTest;
      cmd.nsid = kNvmeAllNamespaces;
      cmd.addr = 0;
      cmd.data_len = 0;
      cmd.cdw10 = command == NvmeCommand::StartShortSelfTest      ? kNvmeSelfTestShort
                  : command == NvmeCommand::StartExtendedSelfTest ? kNvmeSelfTestExtended
                                                                  : kNvmeSelfTestAbort;
      return cmd;
  }
  return std::nullopt;
}

int runNvmeAdminCommand(int fd, NvmeCommand command, std::span<std::uint8_t> buffer) {
  auto cmd = buildNvmeAdminCommand(command, buffer);
  if (!cmd) return EINVAL;
  int rc;
  do {
    rc = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &*cmd);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return errno;
  // A positive result is the NVMe status the controller completed the command with.
  if (rc > 0) return EIO;
  return 0;
}

const NvmeController* NvmeControllerMap::find(std::uint32_t number) const {
  for (const NvmeController& c : controllers)
    if (c.number == number) return &c;
  return nullptr;
}

UniqueFd openNvmeNode(const fs::path& devRoot, const NvmeControllerEntry& entry, int& error) {
  error = 0;
  const fs::path node = devRoot / entry.name;
  UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    error = errno;
    return UniqueFd();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != entry.dev) {
    error = ENODEV;
    return UniqueFd();
  }
  return fd;
}

bool NvmeControllerMap::anyOpen() const {
  return std::any_of(controllers.begin(), controllers.end(),
                     [](const NvmeController& c) { return c.fd.get() >= 0; });
}

NvmeControllerMap openNvmeControllers(const std::vector<NvmeControllerEntry>& entries,
                                      const fs::path& devRoot) {
  NvmeControllerMap map;
  for (const NvmeControllerEntry& entry : entries) {
    NvmeController c;
    c.number = entry.number;
    c.fd = openNvmeNode(devRoot, entry, c.error);
    map.controllers.push_back(std::move(c));
  }
  return map;
}

int runNvmeRequest(const NvmeControllerMap& map, std::uint32_t controller, NvmeCommand command,
                   std::span<std::uint8_t> buffer) {
  const NvmeController* c = map.find(controller);
  if (c == nullptr) return ENXIO;
  if (c->fd.get() < 0) return c->error != 0 ? c->error : ENXIO;
  return runNvmeAdminCommand(c->fd.get(), command, buffer);
}

}  // namespace korvane::smart::helper
