// What the privileged helper reads on its standard input, ATA and NVMe frames: the input is the
// whole stream, after a first byte whose low seven bits say how many devices the helper found (0
// to 64) and whose high bit whether its caller may start a self-test. Every request must get
// exactly one well-formed answer until the conversation ends, nothing malformed may reach a
// device, and no self-test start or abort may reach one without that right.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HelperProtocol.h"
#include "RecordSizes.h"
#include "Server.h"

namespace {

using namespace korvane::smart;

class FakeRunner : public helper::CommandRunner {
 public:
  std::size_t deviceCount = 0;
  bool mayStartSelfTests = false;
  std::array<unsigned, kMaxDevices> commands{};
  helper::AtaOutcome run(std::uint8_t device, AtaCommand command,
                         std::span<std::uint8_t, kSectorSize> data) override {
    if (device >= deviceCount) __builtin_trap();  // an unchecked device reached the runner
    if (++commands[device] > helper::kCommandsPerDevice) __builtin_trap();  // over its budget
    if (startsSelfTest(command) && !mayStartSelfTests) __builtin_trap();    // a start without right
    helper::AtaOutcome outcome;
    if (device == 3) {  // a device that refuses everything
      outcome.error = EIO;
      outcome.driverError = helper::SMART_IDE_ERROR;
      outcome.ideStatus = 0x51;
      return outcome;
    }
    if (returnsRegisters(command)) {
      // Device 1 returns the registers, device 0 (a bridge) none.
      if (device == 1)
        outcome.registers = helper::ReturnedRegisters{0, 0xFF, 0, 0x4F, 0xC2, 0xA0, 0x50};
    } else if (command != AtaCommand::SmartEnable) {
      std::memset(data.data(), 0x5A, data.size());
      outcome.dataBytes = device == 2 ? 100 : kSectorSize;  // a short transfer
    }
    outcome.ideStatus = 0x50;
    return outcome;
  }
  int runNvme(std::uint32_t controller, NvmeCommand command,
              std::span<std::uint8_t> data) override {
    if (data.size() != nvmeAnswerSize(command)) __builtin_trap();
    if (startsSelfTest(command) && !mayStartSelfTests) __builtin_trap();
    if (controller == 1) return EACCES;  // a controller the helper could not open
    std::memset(data.data(), 0x3C, data.size());
    return 0;
  }
};

int memoryFile(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int in = memoryFile("requests");
  static const int out = memoryFile("answers");
  if (size == 0) return 0;
  FakeRunner runner;
  runner.deviceCount = (data[0] & 0x7F) % (kMaxDevices + 1);
  runner.mayStartSelfTests = (data[0] & 0x80) != 0;
  if (ftruncate(in, 0) != 0 || ftruncate(out, 0) != 0) abort();
  if (pwrite(in, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) abort();
  if (lseek(in, 0, SEEK_SET) != 0 || lseek(out, 0, SEEK_SET) != 0) abort();

  // The budget of a helper with these devices and two NVMe controllers.
  helper::ServeLimits limits = helper::limitsFor(runner.deviceCount, 2);
  limits.idleTimeoutMs = -1;  // a file never keeps the reader waiting
  const int status = helper::serve(in, out, -1, runner.deviceCount, runner, limits,
                                   helper::CallerRights{runner.mayStartSelfTests});
  if (status != helper::kServeEndOfInput && status != helper::kServeBroken &&
      status != helper::kServeEndedOnItsOwn)
    __builtin_trap();

  // The answers: a header each, with no more bytes than an answer may carry.
  const off_t written = lseek(out, 0, SEEK_CUR);
  std::vector<std::uint8_t> answers(static_cast<std::size_t>(written));
  if (pread(out, answers.data(), answers.size(), 0) != written) abort();
  std::size_t at = 0;
  while (at < answers.size()) {
    AnswerHeader header;
    if (answers.size() - at < sizeof header) __builtin_trap();
    std::memcpy(&header, answers.data() + at, sizeof header);
    if (header.magic != kAnswerMagic || header.error < 0 || header.length > kMaxNvmeAnswerLength)
      __builtin_trap();
    // Only a successful NVMe answer is longer than an ATA one, and then exactly a command's size.
    if (header.length > kMaxAnswerLength &&
        (header.error != 0 || (header.length != 4096 && header.length != kNvmeSelfTestLogSize)))
      __builtin_trap();
    at += sizeof header + header.length;
  }
  if (at != answers.size()) __builtin_trap();
  return 0;
}
