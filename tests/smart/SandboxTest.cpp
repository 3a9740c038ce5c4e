// What the helper keeps after it has opened its devices: CAP_SYS_RAWIO at most, no way to gain
// rights, the system calls of its request loop only, and a life of a few idle seconds.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "HelperProtocol.h"
#include "Sandbox.h"
#include "Server.h"

namespace korvane::smart::helper {
namespace {

constexpr std::uint64_t kRawIo = 1ull << 17;  // CAP_SYS_RAWIO

// The "Name:\tvalue" lines of /proc/<pid>/status.
std::map<std::string, std::string> processStatus(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

std::uint64_t hex(const std::string& text) {
  return std::stoull(text, nullptr, 16);
}

// The rights a locked-down process holds.
void expectLockedDown(pid_t pid, bool filtered) {
  const auto status = processStatus(pid);
  ASSERT_TRUE(status.contains("CapEff")) << "no status for " << pid;
  EXPECT_EQ(hex(status.at("CapEff")) & ~kRawIo, 0u) << status.at("CapEff");
  EXPECT_EQ(hex(status.at("CapPrm")) & ~kRawIo, 0u) << status.at("CapPrm");
  EXPECT_EQ(hex(status.at("CapInh")), 0u);
  EXPECT_EQ(hex(status.at("CapAmb")), 0u);
  EXPECT_EQ(status.at("NoNewPrivs"), "1");
  EXPECT_EQ(status.at("Seccomp"), filtered ? "2" : "0");
  // Root can shrink the bounding set too; a helper with file capabilities cannot.
  if (::geteuid() == 0) {
    EXPECT_EQ(hex(status.at("CapBnd")) & ~kRawIo, 0u) << status.at("CapBnd");
  }
}

struct Child {
  pid_t pid = -1;
  int fd = -1;  // its standard input and output
};

Child start(const char* path, std::vector<std::string> args) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, path, &actions, nullptr, argv.data(), envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  child.fd = ends[0];
  return child;
}

int wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(HelperSandbox, AForbiddenSystemCallEndsTheProcess) {
  struct Case {
    const char* action;
    bool openNodes;
    bool allowed;
  } cases[] = {
      {"nothing", false, true},
      {"sg-io", false, true},             // the pass-through ioctl
      {"poll-sleep", false, true},        // the deadlines
      {"flock", false, false},            // no lock: nothing another user could hold hostage
      {"open-node", true, true},          // a removable device's node, per command
      {"other-ioctl", false, false},      // any other ioctl request
      {"socket", false, false},           // no new connection
      {"open-file", false, false},        // no file at all without removable devices
      {"open-node", false, false},        // ... not even a node
      {"open-for-writing", true, false},  // and never other than read-only
      {"exec", false, false},             // no other program
      {"exec-memory", false, false},      // no executable memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.openNodes ? " open-nodes" : ""));
    std::vector<std::string> args = {"korvane-sandbox-probe", c.action};
    if (c.openNodes) args.push_back("open-nodes");
    const Child child = start(KORVANE_SANDBOX_PROBE_PATH, args);
    char ready[6] = {};
    ASSERT_EQ(readUntil(child.fd, ready, sizeof ready).got, 6u);
    ASSERT_EQ(std::string(ready, 6), "ready\n");
    expectLockedDown(child.pid, true);
    ASSERT_TRUE(writeFully(child.fd, "g", 1));
    const int status = wait(child.pid);
    ::close(child.fd);
    if (c.allowed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), SIGSYS);
    }
  }
}

TEST(HelperSandbox, TheHelperLocksItselfDownAndEndsWhenIdle) {
  const Child child = start(KORVANE_HELPER_PATH, {"korvane-smart-helper"});
  AnswerHeader greeting{};
  ASSERT_EQ(readUntil(child.fd, &greeting, sizeof greeting).got, sizeof greeting);
  std::vector<std::uint8_t> bytes(greeting.length);
  ASSERT_EQ(readUntil(child.fd, bytes.data(), bytes.size()).got, bytes.size());
  // Locked down before the greeting, whether the drives answered or not; the sanitizer builds
  // run without the filter.
  expectLockedDown(child.pid, kSyscallFilterBuilt);
  if (greeting.error != 0) {
    wait(child.pid);
    ::close(child.fd);
    GTEST_SKIP() << "the helper may not ask this machine's drives: "
                 << std::strerror(greeting.error);
  }
  // No request: it ends on its own, without an answer.
  const auto start = std::chrono::steady_clock::now();
  const int status = wait(child.pid);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), kServeEndedOnItsOwn);
  EXPECT_GE(waited, std::chrono::milliseconds(kIdleTimeoutMs - 500));
  EXPECT_LT(waited, std::chrono::milliseconds(kIdleTimeoutMs * 4));
  AnswerHeader after{};
  EXPECT_EQ(readUntil(child.fd, &after, sizeof after).got, 0u);
  ::close(child.fd);
}

}  // namespace
}  // namespace korvane::smart::helper
