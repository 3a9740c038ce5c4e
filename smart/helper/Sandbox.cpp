#include "Sandbox.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <seccomp.h>
#include <sys/capability.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <cerrno>
#include <initializer_list>

namespace korvane::smart::helper {

namespace {

// The ioctl requests the helper sends. NVMe admin commands (NVME_IOCTL_ADMIN_CMD, from
// <linux/nvme_ioctl.h>) are added here when the helper carries them.
// SG_IO carries the ATA PASS-THROUGH commands; NVME_IOCTL_ADMIN_CMD the three NVMe admin commands.
constexpr unsigned long kAllowedIoctls[] = {SG_IO, NVME_IOCTL_ADMIN_CMD};

class Filter {
 public:
  Filter() : context_(seccomp_init(SCMP_ACT_KILL_PROCESS)) {}
  ~Filter() {
    if (context_) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // libseccomp returns negative errnos.
  int allow(int syscall) { return note(seccomp_rule_add(context_, SCMP_ACT_ALLOW, syscall, 0)); }
  int allow(int syscall, scmp_arg_cmp condition) {
    return note(seccomp_rule_add(context_, SCMP_ACT_ALLOW, syscall, 1, condition));
  }
  int allow(int syscall, scmp_arg_cmp first, scmp_arg_cmp second) {
    return note(seccomp_rule_add(context_, SCMP_ACT_ALLOW, syscall, 2, first, second));
  }
  int load() {
    if (!context_) return ENOMEM;
    if (error_ != 0) return error_;
    if (const int rc = seccomp_attr_set(context_, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
        rc < 0)
      return -rc;
    if (const int rc = seccomp_attr_set(context_, SCMP_FLTATR_CTL_NNP, 1); rc < 0) return -rc;
    const int rc = seccomp_load(context_);
    return rc < 0 ? -rc : 0;
  }

 private:
  int note(int rc) {
    if (!context_) error_ = ENOMEM;
    if (rc < 0 && error_ == 0) error_ = -rc;
    return rc;
  }
  scmp_filter_ctx context_;
  int error_ = 0;
};

}  // namespace

int dropCapabilities(bool keepSysAdmin) {
  cap_t current = cap_get_proc();
  if (!current) return errno;
  cap_flag_value_t rawio = CAP_CLEAR, sysAdmin = CAP_CLEAR, setpcap = CAP_CLEAR;
  cap_get_flag(current, CAP_SYS_RAWIO, CAP_PERMITTED, &rawio);
  cap_get_flag(current, CAP_SYS_ADMIN, CAP_PERMITTED, &sysAdmin);
  cap_get_flag(current, CAP_SETPCAP, CAP_EFFECTIVE, &setpcap);
  cap_free(current);

  // The bounding set can only shrink with CAP_SETPCAP; without it (a helper given file
  // capabilities) it stays, which no_new_privs and the filter (no execve) make harmless.
  if (setpcap == CAP_SET) {
    for (cap_value_t cap = 0; cap < static_cast<cap_value_t>(cap_max_bits()); ++cap) {
      const bool kept = cap == CAP_SYS_RAWIO || (keepSysAdmin && cap == CAP_SYS_ADMIN);
      if (!kept && cap_drop_bound(cap) != 0 && errno != EINVAL) return errno;
    }
  }
  if (cap_reset_ambient() != 0 && errno != EINVAL) return errno;

  cap_t wanted = cap_init();  // every flag clear
  if (!wanted) return errno;
  if (rawio == CAP_SET) {
    const cap_value_t keep[] = {CAP_SYS_RAWIO};
    cap_set_flag(wanted, CAP_PERMITTED, 1, keep, CAP_SET);
    cap_set_flag(wanted, CAP_EFFECTIVE, 1, keep, CAP_SET);
  }
  // The kernel checks CAP_SYS_ADMIN at every NVMe admin command, not at the open.
  if (keepSysAdmin && sysAdmin == CAP_SET) {
    const cap_value_t keep[] = {CAP_SYS_ADMIN};
    cap_set_flag(wanted, CAP_PERMITTED, 1, keep, CAP_SET);
    cap_set_flag(wanted, CAP_EFFECTIVE, 1, keep, CAP_SET);
  }
  const int rc = cap_set_proc(wanted);
  const int error = errno;
  cap_free(wanted);
  return rc == 0 ? 0 : error;
}

int restrictSystemCalls(bool openNodes) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  Filter filter;
  // The conversation: requests in, answers and diagnostics out (WriteFully tries send first).
  for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(poll), SCMP_SYS(ppoll)})
    filter.allow(call);
  filter.allow(SCMP_SYS(sendto), SCMP_A4(SCMP_CMP_EQ, 0));
  // The commands, one device at a time.
  for (unsigned long request : kAllowedIoctls)
    filter.allow(SCMP_SYS(ioctl), SCMP_A1(SCMP_CMP_EQ, request));
  filter.allow(SCMP_SYS(close));
  filter.allow(SCMP_SYS(fstat));
  filter.allow(SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH));
  if (openNodes) {
    filter.allow(SCMP_SYS(openat), SCMP_A2(SCMP_CMP_EQ, kNodeOpenFlags));
  }
  // The deadlines.
  for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
                   SCMP_SYS(restart_syscall)})
    filter.allow(call);
  // The allocator; never executable memory.
  filter.allow(SCMP_SYS(brk));
  filter.allow(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  filter.allow(SCMP_SYS(munmap));
  for (int call : {SCMP_SYS(rt_sigreturn), SCMP_SYS(exit), SCMP_SYS(exit_group)})
    filter.allow(call);
  return filter.load();
}

int lockDown(bool openNodes, bool keepSysAdmin) {
  if (const int error = dropCapabilities(keepSysAdmin); error != 0) return error;
  if (!kSyscallFilterBuilt) {
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 ? 0 : errno;
  }
  return restrictSystemCalls(openNodes);
}

}  // namespace korvane::smart::helper
