// What the helper gives up before it reads its first request: every capability but CAP_SYS_RAWIO
// (which SG_IO needs for ATA PASS-THROUGH) and, with NVMe controllers open, CAP_SYS_ADMIN, the
// chance of gaining any back (no_new_privs), and every system call its request loop does not make
// (a seccomp filter that kills the process).
#pragma once

#include <fcntl.h>

namespace korvane::smart::helper {

// How every device node is opened; once the filter is on, no other open is allowed.
inline constexpr int kNodeOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Sanitizer and fuzzing runtimes make system calls of their own at any time (reports, leak checks
// at exit, shadow memory), so their builds run without the system call filter. Such a build is
// never given capabilities: its install step refuses.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSyscallFilterBuilt = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
inline constexpr bool kSyscallFilterBuilt = false;
#else
inline constexpr bool kSyscallFilterBuilt = true;
#endif
#else
inline constexpr bool kSyscallFilterBuilt = true;
#endif

// Keeps CAP_SYS_RAWIO in the permitted and effective sets if it was permitted (and CAP_SYS_ADMIN
// with `keepSysAdmin`, for the NVMe admin commands, when NVMe controllers are open), clears every
// other capability from the effective, permitted and inheritable sets, clears the ambient set and,
// when allowed (CAP_SETPCAP, a root helper), the bounding set. Returns 0 or an errno.
int dropCapabilities(bool keepSysAdmin = false);

// Sets no_new_privs and installs the filter: read, write, sendto without an address, poll, ioctl
// with SG_IO and NVME_IOCTL_ADMIN_CMD only, close, fstat, the clock and sleep calls, memory without
// PROT_EXEC, and exit. `openNodes` also allows openat read-only, non-blocking and close-on-exec,
// for removable devices opened per command with the user's own rights. Everything else kills the
// process, as does a call of another architecture. Returns 0 or an errno.
int restrictSystemCalls(bool openNodes);

// Both, in that order; the filter only where kSyscallFilterBuilt.
int lockDown(bool openNodes, bool keepSysAdmin = false);

}  // namespace korvane::smart::helper
