// korvane-sandbox-probe ACTION [open-nodes]: gives up its rights exactly as the helper does, says
// "ready", waits for one byte on its input, then makes the system call ACTION names and exits 0.
// Built without sanitizers in every build, so that the filter is the helper's even when the test
// suite is instrumented; the test tells from how the probe ends whether the filter let it pass.
#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "Sandbox.h"

using namespace korvane::smart::helper;

namespace {

int act(const char* action) {
  const auto is = [&](const char* name) { return std::strcmp(action, name) == 0; };
  if (is("nothing")) return 0;
  if (is("sg-io")) {
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    return ::ioctl(STDIN_FILENO, SG_IO, &io) < 0 ? 0 : 1;  // a pipe: ENOTTY, but let through
  }
  if (is("poll-sleep")) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, 1);
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
    return 0;
  }
  if (is("flock")) return ::flock(STDIN_FILENO, LOCK_EX | LOCK_NB);
  if (is("open-node")) return ::open("/dev/null", kNodeOpenFlags) >= 0 ? 0 : 1;
  if (is("other-ioctl")) {
    int n = 0;
    return ::ioctl(STDIN_FILENO, FIONREAD, &n);
  }
  if (is("socket")) return ::socket(AF_INET, SOCK_STREAM, 0);
  if (is("open-file")) return ::open("/etc/hostname", O_RDONLY | O_CLOEXEC);
  if (is("open-for-writing")) return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (is("exec")) {
    char name[] = "true";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    return ::execve("/bin/true", argv, envp);
  }
  if (is("exec-memory")) {
    return ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
                   MAP_FAILED
               ? 1
               : 0;
  }
  return 9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 9;
  const bool openNodes = argc > 2 && std::strcmp(argv[2], "open-nodes") == 0;
  if (const int error = lockDown(openNodes); error != 0) {
    std::fprintf(stderr, "LockDown: %s\n", std::strerror(error));
    return 10;
  }
  if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 11;
  char go = 0;
  if (::read(STDIN_FILENO, &go, 1) != 1) return 12;
  return act(argv[1]);
}
