// The helper's NVMe side: the admin commands it builds, what it refuses, who may start a
// self-test, how it checks the controller nodes it opens, and the frames it answers with.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "HelperProtocol.h"
#include "LinuxNvmeDriver.h"
#include "NvmeAdmin.h"
#include "Server.h"
#include "TempDir.h"

namespace korvane::smart::helper {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(NvmeAdmin, BuildsExactlyTheChannelsCommands) {
  struct Case {
    const char* what;
    NvmeCommand command;
    std::size_t size;
    std::uint8_t opcode;
    std::uint32_t nsid, cdw10;
  };
  const Case cases[] = {
      {"Identify, CNS 01h: the controller", NvmeCommand::IdentifyController, 4096, 0x06, 0, 0x01},
      {"Identify, CNS 00h: namespace 1", NvmeCommand::IdentifyNamespace, 4096, 0x06, 1, 0x00},
      // NUMDL = 512 / 4 - 1 = 127 in bits 31:16, log identifier 02h in bits 7:0.
      {"Get Log Page 02h, 512 bytes, all namespaces", NvmeCommand::HealthLog, 512, 0x02, 0xFFFFFFFF,
       0x007F0002},
      // NUMDL = 564 / 4 - 1 = 140 (8Ch), log identifier 06h; the log is the controller's: NSID 0.
      {"Get Log Page 06h, 564 bytes, the controller", NvmeCommand::SelfTestLog, 564, 0x02, 0,
       0x008C0006},
      // Device Self-test: no data, every namespace, the self-test code in CDW10.
      {"Device Self-test, STC 1h: short", NvmeCommand::StartShortSelfTest, 0, 0x14, 0xFFFFFFFF,
       0x1},
      {"Device Self-test, STC 2h: extended", NvmeCommand::StartExtendedSelfTest, 0, 0x14,
       0xFFFFFFFF, 0x2},
      {"Device Self-test, STC Fh: abort", NvmeCommand::AbortSelfTest, 0, 0x14, 0xFFFFFFFF, 0xF},
  };
  for (const Case& c : cases) {
    Bytes buffer(c.size);
    const auto cmd = buildNvmeAdminCommand(c.command, buffer);
    ASSERT_TRUE(cmd) << c.what;
    EXPECT_EQ(cmd->opcode, c.opcode) << c.what;
    EXPECT_EQ(cmd->nsid, c.nsid) << c.what;
    EXPECT_EQ(cmd->cdw10, c.cdw10) << c.what;
    EXPECT_EQ(cmd->addr, c.size == 0 ? 0u : reinterpret_cast<std::uintptr_t>(buffer.data()))
        << c.what;
    EXPECT_EQ(cmd->data_len, c.size) << c.what;
    EXPECT_EQ(cmd->flags, 0) << c.what;
    EXPECT_EQ(cmd->metadata, 0u) << c.what;
    EXPECT_EQ(cmd->metadata_len, 0u) << c.what;
    for (std::uint32_t dw :
         {cmd->cdw2, cmd->cdw3, cmd->cdw11, cmd->cdw12, cmd->cdw13, cmd->cdw14, cmd->cdw15})
      EXPECT_EQ(dw, 0u) << c.what;
    EXPECT_EQ(cmd->timeout_ms, kNvmeCommandTimeoutMs) << c.what;
  }
}

TEST(NvmeAdmin, RefusesABufferOfTheWrongSizeAndUnknownCommands) {
  Bytes small(512), big(4096);
  EXPECT_FALSE(buildNvmeAdminCommand(NvmeCommand::IdentifyController, small));
  EXPECT_FALSE(buildNvmeAdminCommand(NvmeCommand::HealthLog, big)) << "never more than the log";
  EXPECT_FALSE(buildNvmeAdminCommand(NvmeCommand::SelfTestLog, small)) << "564 bytes exactly";
  EXPECT_FALSE(buildNvmeAdminCommand(NvmeCommand::StartShortSelfTest, small)) << "no data";
  EXPECT_FALSE(buildNvmeAdminCommand(static_cast<NvmeCommand>(8), big));
  EXPECT_FALSE(buildNvmeAdminCommand(static_cast<NvmeCommand>(0), small));

  std::string why;
  EXPECT_FALSE(classifyNvmeRequest(0, 0, 0, 0, &why));
  EXPECT_EQ(why, "unknown NVMe command");
  EXPECT_FALSE(classifyNvmeRequest(8, 0, 0, 0, &why));
  EXPECT_FALSE(classifyNvmeRequest(3, 0, 1, 0, &why));
  EXPECT_EQ(why, "reserved NVMe request fields are not zero");
  EXPECT_FALSE(classifyNvmeRequest(3, 0, 0, 0x80000000u, &why));
  const auto ok = classifyNvmeRequest(2, 5, 0, 0, &why);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, NvmeCommand::IdentifyNamespace);
  EXPECT_EQ(ok->controller, 5u);
}

TEST(NvmeAdmin, RunsThroughTheIoctlAndReportsItsError) {
  // /dev/null knows no NVMe ioctl: the command reaches the kernel and comes back refused.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Bytes buffer(512);
  EXPECT_EQ(runNvmeAdminCommand(fd, NvmeCommand::HealthLog, buffer), ENOTTY);
  EXPECT_EQ(runNvmeAdminCommand(fd, NvmeCommand::IdentifyController, buffer), EINVAL)
      << "wrong buffer size: nothing sent";
  ::close(fd);
  EXPECT_EQ(runNvmeAdminCommand(-1, NvmeCommand::HealthLog, buffer), EBADF);
}

TEST(NvmeAdmin, OpensOnlyTheNodeSysfsNames) {
  test::TempDir dir;
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  fs::create_symlink("/dev/null", dir.path() / "nvme0");  // a character device, right number
  fs::create_symlink("/dev/zero", dir.path() / "nvme1");  // a character device, wrong number
  std::ofstream(dir.path() / "nvme2") << "plain file";    // not a device at all
  const std::vector<NvmeControllerEntry> entries = {
      {0, "nvme0", null.st_rdev, {}},
      {1, "nvme1", null.st_rdev, {}},
      {2, "nvme2", null.st_rdev, {}},
      {4, "nvme4", null.st_rdev, {}},  // no node
  };
  const NvmeControllerMap map = openNvmeControllers(entries, dir.path());
  ASSERT_EQ(map.controllers.size(), 4u);
  EXPECT_GE(map.controllers[0].fd.get(), 0);
  EXPECT_EQ(map.controllers[1].error, ENODEV);
  EXPECT_EQ(map.controllers[2].error, ENODEV);
  EXPECT_EQ(map.controllers[3].error, ENOENT);
  EXPECT_TRUE(map.anyOpen());
  // Listed by sysfs but none opened: the helper has no use for CAP_SYS_ADMIN.
  EXPECT_FALSE(openNvmeControllers({entries[1], entries[2], entries[3]}, dir.path()).anyOpen());

  Bytes buffer(4096);
  EXPECT_EQ(runNvmeRequest(map, 0, NvmeCommand::IdentifyController, buffer), ENOTTY)
      << "sent to the opened node";
  EXPECT_EQ(runNvmeRequest(map, 1, NvmeCommand::IdentifyController, buffer), ENODEV);
  EXPECT_EQ(runNvmeRequest(map, 4, NvmeCommand::IdentifyController, buffer), ENOENT);
  EXPECT_EQ(runNvmeRequest(map, 3, NvmeCommand::IdentifyController, buffer), ENXIO)
      << "a controller the helper did not find";
}

// Records the NVMe commands; answers with a recognisable pattern, or an error when told.
struct NvmeRunner : CommandRunner {
  struct Call {
    std::uint32_t controller;
    NvmeCommand command;
    std::size_t size;
  };
  std::vector<Call> calls;
  int error = 0;
  int ataCalls = 0;
  AtaOutcome run(std::uint8_t, AtaCommand, std::span<std::uint8_t, kSectorSize>) override {
    ++ataCalls;
    return {};
  }
  int runNvme(std::uint32_t controller, NvmeCommand command,
              std::span<std::uint8_t> data) override {
    calls.push_back({controller, command, data.size()});
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i + controller);
    return error;
  }
};

struct Answer {
  std::int32_t error;
  Bytes bytes;
};

std::vector<Answer> serve(const Bytes& input, CommandRunner& runner, int& status,
                          std::string* diagnostics = nullptr, CallerRights rights = {}) {
  int in[2], out[2], diag[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(diag), 0);
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  // The answers fit the pipe only in small numbers; tests send a few requests each.
  test::TempDir dir;
  const int file = ::open((dir.path() / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int diagFile = ::open((dir.path() / "diag").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  status = serve(in[0], file, diagFile, 1, runner, ServeLimits{}, rights);
  for (int fd : {in[0], out[0], out[1], diag[0], diag[1]}) ::close(fd);
  std::ifstream result(dir.path() / "out", std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(result)), {});
  std::ifstream text(dir.path() / "diag");
  if (diagnostics) diagnostics->assign(std::istreambuf_iterator<char>(text), {});
  ::close(file);
  ::close(diagFile);
  std::vector<Answer> answers;
  std::size_t at = 0;
  while (at + sizeof(AnswerHeader) <= bytes.size()) {
    AnswerHeader h{};
    std::memcpy(&h, bytes.data() + at, sizeof h);
    EXPECT_EQ(h.magic, kAnswerMagic);
    at += sizeof h;
    answers.push_back({h.error, Bytes(bytes.begin() + static_cast<long>(at),
                                      bytes.begin() + static_cast<long>(at + h.length))});
    at += h.length;
  }
  EXPECT_EQ(at, bytes.size());
  return answers;
}

Bytes frame(std::uint32_t controller, std::uint32_t command, std::uint32_t reserved = 0) {
  NvmeRequestHeader h{kNvmeRequestMagic, controller, command, {reserved, 0}};
  const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
  return Bytes(p, p + sizeof h);
}

TEST(NvmeServe, AnswersTheThreeCommandsWithTheirBytes) {
  NvmeRunner runner;
  Bytes input;
  for (const Bytes& f : {encodeNvmeRequest(0, 1), encodeNvmeRequest(2, 2), encodeNvmeRequest(7, 3)})
    input.insert(input.end(), f.begin(), f.end());
  int status = -1;
  const auto answers = serve(input, runner, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_EQ(runner.calls.size(), 3u);
  const std::size_t sizes[] = {4096, 4096, 512};
  const std::uint32_t controllers[] = {0, 2, 7};
  const NvmeCommand commands[] = {NvmeCommand::IdentifyController, NvmeCommand::IdentifyNamespace,
                                  NvmeCommand::HealthLog};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runner.calls[i].controller, controllers[i]);
    EXPECT_EQ(runner.calls[i].command, commands[i]);
    EXPECT_EQ(runner.calls[i].size, sizes[i]);
    EXPECT_EQ(answers[i].error, 0);
    ASSERT_EQ(answers[i].bytes.size(), sizes[i]);
    EXPECT_EQ(answers[i].bytes[1], static_cast<std::uint8_t>(1 + controllers[i]));
  }
}

TEST(NvmeServe, TheSelfTestLogIsOpenAndAStartNeedsTheRight) {
  struct Case {
    const char* what;
    NvmeCommand command;
    bool mayStart;
    int error;          // the answer's
    std::size_t bytes;  // the answer's length
    bool reachesRunner;
  } cases[] = {
      {"the log is read by anyone", NvmeCommand::SelfTestLog, false, 0, 564, true},
      {"the log with the right too", NvmeCommand::SelfTestLog, true, 0, 564, true},
      {"short start without the right", NvmeCommand::StartShortSelfTest, false, EPERM, 0, false},
      {"extended start without the right", NvmeCommand::StartExtendedSelfTest, false, EPERM, 0,
       false},
      {"abort without the right", NvmeCommand::AbortSelfTest, false, EPERM, 0, false},
      {"short start with the right: no data back", NvmeCommand::StartShortSelfTest, true, 0, 0,
       true},
      {"extended start with the right", NvmeCommand::StartExtendedSelfTest, true, 0, 0, true},
      {"abort with the right", NvmeCommand::AbortSelfTest, true, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NvmeRunner runner;
    int status = -1;
    std::string diagnostics;
    // A refusal keeps the conversation: the health log after it is still answered.
    Bytes input = encodeNvmeRequest(1, static_cast<std::uint32_t>(c.command));
    const Bytes after = encodeNvmeRequest(1, 3);
    input.insert(input.end(), after.begin(), after.end());
    const auto answers = serve(input, runner, status, &diagnostics, CallerRights{c.mayStart});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].error, c.error);
    EXPECT_EQ(answers[0].bytes.size(), c.bytes);
    EXPECT_EQ(answers[1].error, 0);
    ASSERT_EQ(runner.calls.size(), c.reachesRunner ? 2u : 1u);
    if (c.reachesRunner) {
      EXPECT_EQ(runner.calls[0].command, c.command);
    }
    EXPECT_EQ(diagnostics.find("not permitted") != std::string::npos, c.error == EPERM)
        << diagnostics;
  }
}

TEST(NvmeServe, AFailedCommandAnswersItsErrorWithoutBytes) {
  NvmeRunner runner;
  runner.error = EACCES;
  int status = -1;
  const auto answers = serve(encodeNvmeRequest(0, 3), runner, status);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error, EACCES);
  EXPECT_TRUE(answers[0].bytes.empty());
}

TEST(NvmeServe, RefusesAnythingElseAndKeepsTheAtaFramesApart) {
  NvmeRunner runner;
  Bytes input;
  for (const Bytes& f :
       {frame(0, 0), frame(0, 8), frame(0, 0x02000006), frame(0, 3, 1), encodeNvmeRequest(1, 3)})
    input.insert(input.end(), f.begin(), f.end());
  int status = -1;
  std::string diagnostics;
  const auto answers = serve(input, runner, status, &diagnostics);
  EXPECT_EQ(status, 0) << "a well-formed frame with a refused command keeps the conversation";
  ASSERT_EQ(answers.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(answers[i].error, EINVAL) << i;
    EXPECT_TRUE(answers[i].bytes.empty()) << i;
  }
  EXPECT_EQ(answers[4].error, 0);
  ASSERT_EQ(runner.calls.size(), 1u) << "only the valid request reached a controller";
  EXPECT_EQ(runner.ataCalls, 0);
  EXPECT_NE(diagnostics.find("unknown NVMe command"), std::string::npos);
  EXPECT_NE(diagnostics.find("reserved NVMe request fields are not zero"), std::string::npos);

  // A truncated NVMe frame ends the conversation as a truncated ATA one does.
  const Bytes whole = frame(0, 3);
  const Bytes cut(whole.begin(), whole.begin() + 10);
  runner.calls.clear();
  serve(cut, runner, status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(runner.calls.empty());
}

TEST(NvmeServe, ARunnerWithoutAnNvmeSideKnowsNoController) {
  struct AtaOnly : CommandRunner {
    AtaOutcome run(std::uint8_t, AtaCommand, std::span<std::uint8_t, kSectorSize>) override {
      return {};
    }
  } runner;
  int status = -1;
  const auto answers = serve(encodeNvmeRequest(0, 1), runner, status);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error, ENXIO);
}

TEST(NvmeProtocol, TheAtaFramesKeepTheirBytes) {
  // The ATA request header and answer header are exactly as before; the NVMe frame has the ATA
  // header's length and a magic of its own.
  EXPECT_EQ(sizeof(RequestHeader), 20u);
  EXPECT_EQ(sizeof(AnswerHeader), 12u);
  EXPECT_EQ(kRequestMagic, 0x5148534Bu);
  EXPECT_EQ(kAnswerMagic, 0x4148534Bu);
  EXPECT_NE(kNvmeRequestMagic, kRequestMagic);
  const Bytes f = encodeNvmeRequest(9, 3);
  ASSERT_EQ(f.size(), 20u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'K', 'S', 'H', 'N'}));
  EXPECT_EQ(f[4], 9);
  EXPECT_EQ(f[8], 3);
  EXPECT_EQ(Bytes(f.begin() + 12, f.end()), Bytes(8, 0));
}

TEST(NvmeRealHelper, AnswersAnNvmeFrameAndStaysInStep) {
  // The built helper: a controller it cannot have found is answered ENXIO, twice in one run,
  // unless this machine does not let it ask its drives at all (its greeting says why).
  LinuxNvmeDriver driver(KORVANE_HELPER_PATH);
  for (int i = 0; i < 2; ++i) {
    const NvmeReply reply = driver.healthLog("nvme4000000");
    if (reply.error == EPERM || reply.error == EACCES) GTEST_SKIP() << "no rights to ask drives";
    EXPECT_EQ(reply.error, ENXIO);
    EXPECT_TRUE(reply.bytes.empty());
  }
  driver.endSession();
}

}  // namespace
}  // namespace korvane::smart::helper
