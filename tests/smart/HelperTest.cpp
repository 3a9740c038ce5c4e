// The privileged helper: what it refuses, how it talks, how it finds devices and reads answers.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AtaPassThrough.h"
#include "Devices.h"
#include "HelperProcess.h"
#include "HelperProtocol.h"
#include "PowerMode.h"
#include "SelfCheck.h"
#include "Server.h"
#include "TempDir.h"

namespace korvane::smart::helper {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Req {
  std::uint32_t code = SMART_RCV_DRIVE_DATA;
  std::uint32_t cBufferSize = kSectorSize;
  IDEREGS regs{};
  std::uint8_t device = 0;
  std::uint32_t outSize = kOutBufferSize;
};

Req identifyRequest(std::uint8_t device, std::uint8_t command = IDE_ATA_IDENTIFY) {
  return {SMART_RCV_DRIVE_DATA,
          kSectorSize,
          {0, 1, 1, 0, 0, driveHeadFor(device), command, 0},
          device,
          kOutBufferSize};
}
Req smartRead(std::uint8_t device, std::uint8_t features) {
  return {SMART_RCV_DRIVE_DATA,
          kSectorSize,
          {features, 1, 1, SMART_CYL_LOW, SMART_CYL_HI, driveHeadFor(device), SMART_CMD, 0},
          device,
          kOutBufferSize};
}
Req enable(std::uint8_t device) {
  return {SMART_SEND_DRIVE_COMMAND,
          0,
          {ENABLE_SMART, 1, 1, SMART_CYL_LOW, SMART_CYL_HI, driveHeadFor(device), SMART_CMD, 0},
          device,
          kOutHeaderSize};
}

Req powerQuestion(std::uint8_t device) {
  return {SMART_SEND_DRIVE_COMMAND,
          0,
          {0, 1, 1, 0, 0, driveHeadFor(device), ATA_CHECK_POWER_MODE, 0},
          device,
          kRegistersOutSize};
}

Req selfCheck(std::uint8_t device) {
  return {
      SMART_SEND_DRIVE_COMMAND,
      0,
      {RETURN_SMART_STATUS, 1, 1, SMART_CYL_LOW, SMART_CYL_HI, driveHeadFor(device), SMART_CMD, 0},
      device,
      kRegistersOutSize};
}

// SMART READ LOG of the log at `address`, as the channel asks it.
Req readLog(std::uint8_t device, std::uint8_t address) {
  Req r = smartRead(device, SMART_READ_LOG);
  r.regs.bSectorNumberReg = address;
  return r;
}

// SMART EXECUTE OFF-LINE IMMEDIATE with `subcommand`, as the channel sends it.
Req executeOffline(std::uint8_t device, std::uint8_t subcommand) {
  Req r = enable(device);
  r.regs.bFeaturesReg = EXECUTE_OFFLINE_IMMEDIATE;
  r.regs.bSectorNumberReg = subcommand;
  return r;
}

// The frame the driver sends; `headerDevice` lets a test make the two device numbers differ.
Bytes frame(const Req& r, int headerDevice = -1) {
  SENDCMDINPARAMS in{};
  in.cBufferSize = r.cBufferSize;
  in.irDriveRegs = r.regs;
  in.bDriveNumber = r.device;
  std::array<std::uint8_t, kInParamsPassedSize> record{};
  std::memcpy(record.data(), &in, record.size());
  return encodeRequest(static_cast<std::uint8_t>(headerDevice < 0 ? r.device : headerDevice),
                       r.code, record, r.outSize);
}

struct Answer {
  int error = 0;
  Bytes bytes;
};

std::vector<Answer> parseAnswers(const Bytes& stream) {
  std::vector<Answer> answers;
  std::size_t at = 0;
  while (at + sizeof(AnswerHeader) <= stream.size()) {
    AnswerHeader h{};
    std::memcpy(&h, stream.data() + at, sizeof h);
    EXPECT_EQ(h.magic, kAnswerMagic);
    at += sizeof h;
    if (at + h.length > stream.size()) break;
    answers.push_back({h.error, Bytes(stream.begin() + static_cast<long>(at),
                                      stream.begin() + static_cast<long>(at + h.length))});
    at += h.length;
  }
  EXPECT_EQ(at, stream.size()) << "trailing bytes";
  return answers;
}

Bytes readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Records every command; answers with a recognisable sector, or a device error when told.
struct FakeRunner : CommandRunner {
  struct Call {
    std::uint8_t device;
    AtaCommand command;
  };
  std::vector<Call> calls;
  AtaOutcome outcome{0, 0, 0, kSectorSize, {}, false};
  AtaOutcome run(std::uint8_t device, AtaCommand command,
                 std::span<std::uint8_t, kSectorSize> data) override {
    calls.push_back({device, command});
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + device);
    return outcome;
  }
};

// Serves a whole input stream with `devices` devices; returns the answers.
struct Served {
  int status = -1;
  std::vector<Answer> answers;
  std::string diagnostics;
};

// No budget: for the tests that send more requests than one scan does.
ServeLimits unlimited() {
  ServeLimits limits;
  limits.commandsPerDevice = limits.requests = 1'000'000;
  return limits;
}

Served serve(const Bytes& input, std::size_t devices, FakeRunner& runner,
             const ServeLimits& limits = unlimited()) {
  test::TempDir dir;
  writeAll(dir.path() / "in", input);
  const int in = ::open((dir.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int diag = ::open((dir.path() / "diag").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  Served served;
  served.status = helper::serve(in, out, diag, devices, runner, limits);
  ::close(in);
  ::close(out);
  ::close(diag);
  served.answers = parseAnswers(readAll(dir.path() / "out"));
  const Bytes text = readAll(dir.path() / "diag");
  served.diagnostics.assign(text.begin(), text.end());
  return served;
}

TEST(HelperServe, CarriesOutTheFiveCommandKinds) {
  FakeRunner runner;
  Bytes input;
  const std::vector<Req> requests = {enable(0), identifyRequest(0), smartRead(1, READ_ATTRIBUTES),
                                     smartRead(3, READ_THRESHOLDS),
                                     identifyRequest(2, IDE_ATAPI_IDENTIFY)};
  for (const Req& r : requests) {
    const Bytes f = frame(r);
    input.insert(input.end(), f.begin(), f.end());
  }
  const Served served = serve(input, 4, runner);
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.diagnostics, "");
  ASSERT_EQ(runner.calls.size(), requests.size());
  const AtaCommand commands[] = {AtaCommand::SmartEnable, AtaCommand::IdentifyDevice,
                                 AtaCommand::SmartReadData, AtaCommand::SmartReadThresholds,
                                 AtaCommand::IdentifyPacketDevice};
  ASSERT_EQ(served.answers.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(runner.calls[i].command, commands[i]);
    EXPECT_EQ(runner.calls[i].device, requests[i].device);
    const Answer& a = served.answers[i];
    EXPECT_EQ(a.error, 0);
    OutHeader h{};
    ASSERT_GE(a.bytes.size(), sizeof h);
    std::memcpy(&h, a.bytes.data(), sizeof h);
    if (commands[i] == AtaCommand::SmartEnable) {
      EXPECT_EQ(a.bytes.size(), kOutHeaderSize);
      EXPECT_EQ(h.cBufferSize, 0u);
    } else {
      ASSERT_EQ(a.bytes.size(), kOutBufferSize);
      EXPECT_EQ(h.cBufferSize, kSectorSize);
      EXPECT_EQ(a.bytes[kOutHeaderSize + 5], 5 + requests[i].device);
    }
  }
}

TEST(HelperServe, ReportsADeviceErrorWithItsStatusAndShortTransfers) {
  FakeRunner runner;
  runner.outcome = {EIO, SMART_IDE_ERROR, 0x51, 0, {}, false};
  Served served = serve(frame(smartRead(0, READ_ATTRIBUTES)), 1, runner);
  ASSERT_EQ(served.answers.size(), 1u);
  EXPECT_EQ(served.answers[0].error, EIO);
  ASSERT_EQ(served.answers[0].bytes.size(), kOutHeaderSize);
  EXPECT_EQ(served.answers[0].bytes[4], SMART_IDE_ERROR);  // bDriverError
  EXPECT_EQ(served.answers[0].bytes[5], 0x51);             // bIDEStatus

  runner.outcome = {0, 0, 0, 100, {}, false};
  served = serve(frame(identifyRequest(0)), 1, runner);
  ASSERT_EQ(served.answers.size(), 1u);
  EXPECT_EQ(served.answers[0].bytes.size(), kOutHeaderSize + 100);
  EXPECT_EQ(served.answers[0].bytes[0], 100);  // cBufferSize
}

// Every request that is not one of the four commands with exactly the channel's registers.
std::vector<Req> refusedRequests() {
  std::vector<Req> refused;
  for (int c = 0; c < 256; ++c) {
    if (c != IDE_ATA_IDENTIFY && c != IDE_ATAPI_IDENTIFY && c != SMART_CMD)
      refused.push_back(identifyRequest(0, static_cast<std::uint8_t>(c)));
    Req send = enable(0);
    send.regs.bCommandReg = static_cast<std::uint8_t>(c);
    if (c != SMART_CMD) refused.push_back(send);
  }
  for (int f = 0; f < 256; ++f) {
    // SMART READ LOG with LBA low 1 is the summary error log; OFF-LINE IMMEDIATE with 1 a short
    // self-test: both accepted.
    if (f != READ_ATTRIBUTES && f != READ_THRESHOLDS && f != SMART_READ_LOG)
      refused.push_back(smartRead(0, static_cast<std::uint8_t>(f)));
    Req send = enable(1);
    send.regs.bFeaturesReg = static_cast<std::uint8_t>(f);
    if (f != ENABLE_SMART && f != EXECUTE_OFFLINE_IMMEDIATE) refused.push_back(send);
    for (std::uint8_t command : {IDE_ATA_IDENTIFY, IDE_ATAPI_IDENTIFY}) {
      Req identify = identifyRequest(1, command);
      identify.regs.bFeaturesReg = static_cast<std::uint8_t>(f);
      if (f != 0) refused.push_back(identify);
    }
  }
  // Sector count, sector number, cylinder low and high, drive/head: one at a time off its value.
  for (const Req& good : {identifyRequest(1), identifyRequest(1, IDE_ATAPI_IDENTIFY),
                          smartRead(1, READ_ATTRIBUTES), enable(1), selfCheck(1)}) {
    for (int reg = 1; reg < 6; ++reg) {
      for (std::uint8_t delta : {1, 0x10, 0x80}) {
        Req r = good;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&r.regs);
        bytes[reg] = static_cast<std::uint8_t>(bytes[reg] ^ delta);
        refused.push_back(r);
      }
    }
    for (std::uint32_t size : {0u, 1u, 511u, 513u, 4096u}) {
      Req r = good;
      if (size == r.cBufferSize) continue;
      r.cBufferSize = size;
      refused.push_back(r);
    }
    for (std::uint32_t size : {0u, 15u, 17u, 527u, 529u, 65536u}) {
      Req r = good;
      r.outSize = size;
      refused.push_back(r);
    }
    for (std::uint32_t code : {0u, SMART_GET_VERSION, 0x7C080u, 0x2D1400u}) {
      Req r = good;
      r.code = code;
      refused.push_back(r);
    }
  }
  // RETURN STATUS answered as ENABLE OPERATIONS or as a data read would be.
  for (std::uint32_t size : {kOutHeaderSize, kOutBufferSize}) {
    Req r = selfCheck(0);
    r.outSize = static_cast<std::uint32_t>(size);
    refused.push_back(r);
  }
  // Every other log address and off-line subcommand: no other log is read, no test runs in
  // captive mode (81h, 82h, 84h), the off-line data collection (00h) is never started.
  for (int selector = 0; selector < 256; ++selector) {
    if (selector != 0x01 && selector != 0x06)
      refused.push_back(readLog(2, static_cast<std::uint8_t>(selector)));
    if (selector != 0x01 && selector != 0x02 && selector != 0x03 && selector != 0x7F)
      refused.push_back(executeOffline(3, static_cast<std::uint8_t>(selector)));
  }
  // A log read sent as a command without data, a start asked as a data read.
  Req logWithoutData = readLog(0, 0x06);
  logWithoutData.code = SMART_SEND_DRIVE_COMMAND;
  logWithoutData.cBufferSize = 0;
  logWithoutData.outSize = kOutHeaderSize;
  refused.push_back(logWithoutData);
  Req startAsRead = executeOffline(0, 0x01);
  startAsRead.code = SMART_RCV_DRIVE_DATA;
  startAsRead.cBufferSize = kSectorSize;
  startAsRead.outSize = kOutBufferSize;
  refused.push_back(startAsRead);
  Req far = identifyRequest(0);
  far.device = kMaxDevices;  // 64, one past the last; drive/head A0 still matches an even device
  refused.push_back(far);
  far.device = 255;
  far.regs.bDriveHeadReg = driveHeadFor(255);
  refused.push_back(far);
  return refused;
}

TEST(HelperServe, RefusesEverythingElseWithoutTouchingADevice) {
  FakeRunner runner;
  const std::vector<Req> refused = refusedRequests();
  Bytes input;
  for (const Req& r : refused) {
    const Bytes f = frame(r);
    input.insert(input.end(), f.begin(), f.end());
  }
  // The device numbers of the header and of the record must agree.
  const Bytes mismatch = frame(identifyRequest(0), 2);
  input.insert(input.end(), mismatch.begin(), mismatch.end());
  // The conversation goes on after a refusal.
  const Bytes last = frame(identifyRequest(0));
  input.insert(input.end(), last.begin(), last.end());

  const Served served = serve(input, 4, runner);
  EXPECT_EQ(served.status, 0);
  ASSERT_EQ(served.answers.size(), refused.size() + 2);
  for (std::size_t i = 0; i + 1 < served.answers.size(); ++i) {
    EXPECT_EQ(served.answers[i].error, EINVAL) << "request " << i;
    EXPECT_TRUE(served.answers[i].bytes.empty()) << "request " << i;
  }
  EXPECT_EQ(served.answers.back().error, 0);
  ASSERT_EQ(runner.calls.size(), 1u);  // only the last one
  EXPECT_NE(served.diagnostics.find("request refused: command is not IDENTIFY or SMART"),
            std::string::npos);
  EXPECT_NE(served.diagnostics.find("request refused: device number differs from bDriveNumber"),
            std::string::npos);
}

TEST(HelperServe, AsksOnlyTheDevicesItFound) {
  struct Case {
    std::size_t found;
    std::uint8_t asked;
    int error;  // of the answer
    const char* what;
  } cases[] = {
      {2, 2, ENXIO, "the first number past two devices"},
      {2, 3, ENXIO, "a number further on"},
      {12, 11, 0, "the twelfth of twelve"},
      {12, 12, ENXIO, "past twelve"},
      {64, 63, 0, "the last of 64"},
      {0, 0, ENXIO, "none found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRunner runner;
    Bytes input = frame(identifyRequest(c.asked));
    const Bytes more = frame(enable(c.asked));
    input.insert(input.end(), more.begin(), more.end());
    const Served served = serve(input, c.found, runner);
    EXPECT_EQ(served.status, kServeEndOfInput) << "the conversation goes on";
    ASSERT_EQ(served.answers.size(), 2u);
    EXPECT_EQ(served.answers[0].error, c.error);
    EXPECT_EQ(served.answers[1].error, c.error);
    EXPECT_EQ(runner.calls.size(), c.error == 0 ? 2u : 0u);
    for (const auto& call : runner.calls) EXPECT_EQ(call.device, c.asked);
    if (c.error != 0) {
      EXPECT_NE(served.diagnostics.find("device " + std::to_string(c.asked) + " does not exist"),
                std::string::npos);
    }
  }
}

TEST(HelperServe, MalformedInputEndsTheConversation) {
  const Bytes good = frame(identifyRequest(0));
  auto withInSize = [&](std::uint32_t inSize) {
    Bytes b = good;
    std::memcpy(b.data() + offsetof(RequestHeader, inSize), &inSize, 4);
    return b;
  };
  Bytes badMagic = good;
  badMagic[0] ^= 0xFF;
  Bytes oversized = withInSize(33);
  oversized.push_back(0);
  struct Case {
    const char* name;
    Bytes input;
    const char* why;
    bool truncated = false;
  } cases[] = {
      {"truncated header", Bytes(good.begin(), good.begin() + 7), "truncated request", true},
      {"truncated record", Bytes(good.begin(), good.end() - 1), "truncated request", true},
      {"oversized", oversized, "oversized request"},
      {"huge", withInSize(0xFFFFFFFF), "oversized request"},
      {"short record", withInSize(31), "input record is not 32 bytes"},
      {"not a request", badMagic, "not a request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRunner runner;
    Bytes input = c.input;
    if (!c.truncated) input.insert(input.end(), good.begin(), good.end());  // never read
    const Served served = serve(input, 4, runner);
    EXPECT_EQ(served.status, 2);
    ASSERT_EQ(served.answers.size(), 1u);
    EXPECT_EQ(served.answers[0].error, EINVAL);
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_NE(served.diagnostics.find(c.why), std::string::npos) << served.diagnostics;
  }
}

TEST(HelperServe, EndsOnItsOwnWhenABudgetIsSpent) {
  struct Case {
    const char* name;
    std::vector<Req> requests;
    std::size_t carriedOut;  // then the next request is answered EAGAIN and the helper ends
    const char* why;
  };
  std::vector<Req> commands;  // one device's budget, then one more
  for (unsigned i = 0; i <= kCommandsPerDevice; ++i) commands.push_back(identifyRequest(1));
  std::vector<Req> mixed;  // each device's budget, in turns: no device runs out
  for (unsigned i = 0; i < kCommandsPerDevice; ++i)
    for (std::uint8_t d = 0; d < 4; ++d) mixed.push_back(smartRead(d, READ_ATTRIBUTES));
  std::vector<Req> refused(requestBudget(4, 0) + 1, identifyRequest(0, 0x30));  // refusals count
  Case cases[] = {
      {"one device", commands, kCommandsPerDevice, "11 commands for device 1 are spent"},
      {"all devices", mixed, mixed.size(), nullptr},
      {"refusals", refused, 0, "55 requests are spent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes input;
    for (const Req& r : c.requests) {
      const Bytes f = frame(r);
      input.insert(input.end(), f.begin(), f.end());
    }
    FakeRunner runner;
    const Served served = serve(input, 4, runner, limitsFor(4, 0));
    EXPECT_EQ(runner.calls.size(), c.carriedOut);
    ASSERT_EQ(served.answers.size(), c.requests.size());
    if (!c.why) {
      EXPECT_EQ(served.status, kServeEndOfInput);
      continue;
    }
    EXPECT_EQ(served.status, kServeEndedOnItsOwn);
    EXPECT_EQ(served.answers.back().error, EAGAIN);
    EXPECT_NE(served.diagnostics.find(c.why), std::string::npos) << served.diagnostics;
  }
  // The budget: each device's commands of one scan (power mode, enable, identify, two reads, the
  // self-check, the two logs) and a margin.
  EXPECT_EQ(kCommandsPerDevice, 11u);
}

// A helper's life is as long as the machine it found needs, and no longer: a whole scan of every
// device and controller fits its budget, and a stream of requests that never ends (here
// refusals, which cost the devices nothing) ends it after exactly that budget.
TEST(HelperServe, TheBudgetGrowsWithTheDevicesFoundAndStaysBounded) {
  struct Case {
    std::size_t ata, nvme;
    unsigned budget;
    const char* what;
  } cases[] = {
      {0, 0, 11, "nothing found: room to say so"},
      {1, 0, 22, "one disk"},
      {4, 2, 77, "four disks and two NVMe controllers"},
      {12, 3, 176, "a NAS: twelve disks, three controllers"},
      {64, 0, 715, "the most ATA devices a helper takes"},
  };
  unsigned before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(requestBudget(c.ata, c.nvme), c.budget);
    EXPECT_GT(c.budget, before) << "grows with the devices";
    before = c.budget;
    const ServeLimits limits = limitsFor(c.ata, c.nvme);
    EXPECT_EQ(limits.requests, c.budget);
    EXPECT_EQ(limits.commandsPerDevice, kCommandsPerDevice);
    EXPECT_EQ(limits.idleTimeoutMs, kIdleTimeoutMs);

    // One whole scan: eight commands per disk, then the four NVMe reads per controller.
    Bytes scan;
    for (std::uint8_t d = 0; d < c.ata; ++d)
      for (const Req& r :
           {powerQuestion(d), enable(d), identifyRequest(d), smartRead(d, READ_ATTRIBUTES),
            smartRead(d, READ_THRESHOLDS), selfCheck(d), readLog(d, 0x06), readLog(d, 0x01)}) {
        const Bytes f = frame(r);
        scan.insert(scan.end(), f.begin(), f.end());
      }
    for (std::uint32_t n = 0; n < c.nvme; ++n)
      for (std::uint32_t command = 1; command <= 4; ++command) {
        const Bytes f = encodeNvmeRequest(n, command);
        scan.insert(scan.end(), f.begin(), f.end());
      }
    FakeRunner runner;
    runner.outcome.registers = ReturnedRegisters{0, 0xFF, 0, 0x4F, 0xC2, 0xA0, 0x50};
    Served served = serve(scan, c.ata, runner, limits);
    EXPECT_EQ(served.status, kServeEndOfInput) << served.diagnostics;
    EXPECT_EQ(served.answers.size(), 8 * c.ata + 4 * c.nvme);

    // Then requests for ever: the helper ends after its budget, whatever the stream holds.
    Bytes endless;
    const Bytes refusal = frame(identifyRequest(0, 0x30));
    for (unsigned i = 0; i < c.budget + 50; ++i)
      endless.insert(endless.end(), refusal.begin(), refusal.end());
    served = serve(endless, c.ata, runner, limits);
    EXPECT_EQ(served.status, kServeEndedOnItsOwn);
    ASSERT_EQ(served.answers.size(), c.budget + 1u);
    EXPECT_EQ(served.answers.back().error, EAGAIN);
  }
}

TEST(HelperServe, EndsWhenNoWholeRequestComesInTime) {
  struct Case {
    const char* name;
    std::size_t bytes;  // of a request written before the writer falls silent
    int status;
    const char* why;
  } cases[] = {
      {"silent", 0, kServeEndedOnItsOwn, "no request for 50 ms: ending"},
      {"half a header", 7, kServeBroken, "request incomplete in time"},
      {"no record", sizeof(RequestHeader) + 3, kServeBroken, "request incomplete in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // One whole request answered, then part of one; the writer stays open.
    Bytes input = frame(identifyRequest(0));
    const Bytes next = frame(identifyRequest(0));
    input.insert(input.end(), next.begin(), next.begin() + static_cast<long>(c.bytes));
    ASSERT_EQ(::write(ends[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    test::TempDir dir;
    const int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int diag = ::open((dir.path() / "diag").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    FakeRunner runner;
    ServeLimits limits;
    limits.idleTimeoutMs = 50;
    const auto start = std::chrono::steady_clock::now();
    const int status = helper::serve(ends[1], out, diag, 1, runner, limits);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(out);
    ::close(diag);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(runner.calls.size(), 1u);
    const auto answers = parseAnswers(readAll(dir.path() / "out"));
    ASSERT_EQ(answers.size(), c.bytes == 0 ? 1u : 2u);
    if (c.bytes != 0) {
      EXPECT_EQ(answers.back().error, EINVAL);
    }
    const Bytes text = readAll(dir.path() / "diag");
    EXPECT_NE(std::string(text.begin(), text.end()).find(c.why), std::string::npos);
  }
}

// A reader that stops reading (here a pipe filled to the brim and never read; a suspended terminal
// does the same) ends the conversation at the idle time instead of holding the helper for ever.
TEST(HelperServe, AnAnswerNobodyReadsEndsTheConversation) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::vector<std::uint8_t> filler(4096, 0);
  while (::write(ends[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);  // the helper's output blocks, as a terminal's does

  test::TempDir dir;
  writeAll(dir.path() / "in", frame(identifyRequest(0)));
  const int in = ::open((dir.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
  FakeRunner runner;
  ServeLimits limits;
  limits.idleTimeoutMs = 50;
  const int status = helper::serve(in, ends[1], -1, 1, runner, limits);
  ::close(in);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(status, kServeBroken);
  EXPECT_EQ(runner.calls.size(), 1u);
}

TEST(AtaPassThrough, BuildsEachCdbFromTheCommandKindAlone) {
  struct Case {
    AtaCommand command;
    std::array<std::uint8_t, 16> cdb;
  } cases[] = {
      // PIO data-in, one sector, count 1 and LBA low 1, device register A0 whatever the device.
      {AtaCommand::IdentifyDevice, {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0xA0, 0xEC, 0}},
      {AtaCommand::IdentifyPacketDevice,
       {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0xA0, 0xA1, 0}},
      // SMART: the feature picks the subcommand, LBA mid/high the 4F/C2 key.
      {AtaCommand::SmartReadData,
       {0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      {AtaCommand::SmartReadThresholds,
       {0x85, 0x08, 0x0E, 0, 0xD1, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      // Non-data with the registers returned (ck_cond).
      {AtaCommand::SmartEnable,
       {0x85, 0x06, 0x20, 0, 0xD8, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      // CHECK POWER MODE: nothing but the command; the count comes back with the mode.
      {AtaCommand::CheckPowerMode, {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xE5, 0}},
      // SMART RETURN STATUS: non-data with the registers returned, the verdict in LBA mid/high.
      {AtaCommand::SmartReturnStatus,
       {0x85, 0x06, 0x20, 0, 0xDA, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      // SMART READ LOG: PIO data-in of one sector, the log address in LBA low.
      {AtaCommand::SmartReadSelfTestLog,
       {0x85, 0x08, 0x0E, 0, 0xD5, 0, 1, 0, 0x06, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      {AtaCommand::SmartReadErrorLog,
       {0x85, 0x08, 0x0E, 0, 0xD5, 0, 1, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      // SMART EXECUTE OFF-LINE IMMEDIATE: non-data, the subcommand in LBA low, off-line mode
      // (never a captive 8xh), or the abort.
      {AtaCommand::StartShortSelfTest,
       {0x85, 0x06, 0x20, 0, 0xD4, 0, 1, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      {AtaCommand::StartExtendedSelfTest,
       {0x85, 0x06, 0x20, 0, 0xD4, 0, 1, 0, 0x02, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      {AtaCommand::StartConveyanceSelfTest,
       {0x85, 0x06, 0x20, 0, 0xD4, 0, 1, 0, 0x03, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
      {AtaCommand::AbortSelfTest,
       {0x85, 0x06, 0x20, 0, 0xD4, 0, 1, 0, 0x7F, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    EXPECT_EQ(buildPassThrough16(c.command), c.cdb);
  }
}

TEST(AtaPassThrough, TheTwelveByteCdbCarriesTheSameCommand) {
  struct Case {
    AtaCommand command;
    std::array<std::uint8_t, 12> cdb;
  } cases[] = {
      // A1h; protocol and flags as in the 16-byte CDB; then features, count, LBA low/mid/high,
      // device, command.
      {AtaCommand::SmartReturnStatus, {0xA1, 0x06, 0x20, 0xDA, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
      {AtaCommand::CheckPowerMode, {0xA1, 0x06, 0x20, 0, 0, 0, 0, 0, 0xA0, 0xE5, 0, 0}},
      {AtaCommand::SmartReadData, {0xA1, 0x08, 0x0E, 0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
      {AtaCommand::SmartReadSelfTestLog,
       {0xA1, 0x08, 0x0E, 0xD5, 1, 0x06, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
      {AtaCommand::StartShortSelfTest,
       {0xA1, 0x06, 0x20, 0xD4, 1, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    EXPECT_EQ(buildPassThrough12(c.command), c.cdb);
  }
  // Every command: the 12-byte CDB holds the low-order bytes of the 16-byte one, nothing else.
  for (AtaCommand command :
       {AtaCommand::IdentifyDevice, AtaCommand::IdentifyPacketDevice, AtaCommand::SmartEnable,
        AtaCommand::SmartReadData, AtaCommand::SmartReadThresholds, AtaCommand::CheckPowerMode,
        AtaCommand::SmartReturnStatus, AtaCommand::SmartReadSelfTestLog,
        AtaCommand::SmartReadErrorLog, AtaCommand::StartShortSelfTest,
        AtaCommand::StartExtendedSelfTest, AtaCommand::StartConveyanceSelfTest,
        AtaCommand::AbortSelfTest}) {
    SCOPED_TRACE(static_cast<int>(command));
    const auto longer = buildPassThrough16(command);
    const auto shorter = buildPassThrough12(command);
    const std::array<std::uint8_t, 12> want = {0xA1,       longer[1],  longer[2],  longer[4],
                                               longer[6],  longer[8],  longer[10], longer[12],
                                               longer[13], longer[14], 0,          0};
    EXPECT_EQ(shorter, want);
    // Nothing the 12-byte CDB cannot carry: no high-order byte, no extended command.
    for (std::size_t at : {3u, 5u, 7u, 9u, 11u}) EXPECT_EQ(longer[at], 0) << at;
    EXPECT_EQ(longer[1] & 0x01, 0);
  }
}

// The CDB a request leads to, through the reader the helper uses.
std::array<std::uint8_t, 16> cdbOf(const Bytes& frame) {
  test::TempDir dir;
  writeAll(dir.path() / "in", frame);
  const int in = ::open((dir.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
  const ReadOutcome read = readRequest(in, 4);
  ::close(in);
  const auto* checked = std::get_if<CheckedRequest>(&read);
  EXPECT_NE(checked, nullptr);
  return checked ? buildPassThrough16(checked->command) : std::array<std::uint8_t, 16>{};
}

TEST(AtaPassThrough, BytesTheCheckDoesNotLookAtNeverReachTheCdb) {
  for (const Req& good :
       {identifyRequest(0), identifyRequest(1, IDE_ATAPI_IDENTIFY), smartRead(0, READ_ATTRIBUTES),
        smartRead(1, READ_THRESHOLDS), enable(0), powerQuestion(1), selfCheck(0), readLog(1, 0x06),
        readLog(0, 0x01), executeOffline(1, 0x02), executeOffline(0, 0x7F)}) {
    const auto want = cdbOf(frame(good));
    // The register block's reserved byte, and the record's reserved bytes after bDriveNumber.
    Req reserved = good;
    reserved.regs.bReserved = 0xFF;
    EXPECT_EQ(cdbOf(frame(reserved)), want);
    Bytes padded = frame(good);
    for (std::size_t at = sizeof(RequestHeader) + 13; at < padded.size(); ++at) padded[at] = 0xFF;
    EXPECT_EQ(cdbOf(padded), want);
    // The drive/head register says master or slave: the node, not the register, picks the device.
    Req other = good;
    other.device = static_cast<std::uint8_t>(good.device ^ 1);
    other.regs.bDriveHeadReg = driveHeadFor(other.device);
    EXPECT_EQ(cdbOf(frame(other)), want);
  }
}

// Descriptor-format sense with an ATA Status Return descriptor.
Bytes descriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::uint8_t status,
                      std::uint8_t error = 0) {
  Bytes s = {0x72,  key, asc, ascq, 0, 0, 0, 14, 0x09, 0x0C, 0,
             error, 0,   1,   0,    0, 0, 0, 0,  0,    0xA0, status};
  return s;
}

TEST(AtaPassThrough, InterpretsCompletions) {
  // As Debian 12's libata answers: SMART ENABLE OPERATIONS with ck_cond (descriptor format, ATA
  // status 0x50), and IDENTIFY DEVICE aborted by an ATAPI drive (fixed format, status 0x41 in a
  // field whose place differs between kernels).
  const Bytes passInfo = {0x72, 0x01, 0x00, 0x1d, 0x00, 0x00, 0x00, 0x0e, 0x09, 0x0c, 0x00,
                          0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x4f, 0x00, 0xc2, 0xa0, 0x50};
  const Bytes fixedAbort = {0x70, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x04,
                            0x41, 0xa0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  const Bytes aborted = descriptorSense(0x0B, 0x00, 0x00, 0x51, 0x04);
  const Bytes passInfoErr = descriptorSense(0x01, 0x00, 0x1D, 0x51, 0x04);
  const Bytes fixedPassInfo = {0x70, 0, 0x01, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x00, 0x1D, 0, 0, 0, 0};
  const Bytes otherDescriptorFirst = {0x72, 0x0B, 0, 0, 0, 0, 0, 18, 0x00, 0x02, 9, 9,    0x09,
                                      0x0C, 0,    4, 0, 1, 0, 0, 0,  0,    0,    0, 0xA0, 0x41};
  const Bytes truncatedDescriptor = {0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 4, 0};
  struct Case {
    const char* name;
    Completion in;
    AtaOutcome want;
  } cases[] = {
      {"good data-in", {true, 0, 0, 0, {}, 0}, {0, 0, 0, 512, {}, false}},
      {"short data-in", {true, 0, 0, 0, {}, 12}, {0, 0, 0, 500, {}, false}},
      {"silly resid", {true, 0, 0, 0, {}, 4096}, {0, 0, 0, 0, {}, false}},
      {"enable with registers", {false, 2, 0, 8, passInfo, 0}, {0, 0, 0, 0, {}, false}},
      {"enable without sense", {false, 0, 0, 0, {}, 0}, {0, 0, 0, 0, {}, false}},
      {"aborted", {true, 2, 0, 8, aborted, 0}, {EIO, SMART_IDE_ERROR, 0x51, 0, {}, false}},
      {"registers with ERR",
       {false, 2, 0, 8, passInfoErr, 0},
       {EIO, SMART_IDE_ERROR, 0x51, 0, {}, false}},
      {"fixed format", {true, 2, 0, 8, fixedAbort, 0}, {EIO, SMART_IDE_ERROR, 0, 0, {}, false}},
      {"fixed pass-through info", {false, 2, 0, 8, fixedPassInfo, 0}, {0, 0, 0, 0, {}, false}},
      {"descriptor after another",
       {true, 2, 0, 8, otherDescriptorFirst, 0},
       {EIO, SMART_IDE_ERROR, 0x41, 0, {}, false}},
      {"truncated descriptor",
       {true, 2, 0, 8, truncatedDescriptor, 0},
       {EIO, SMART_IDE_ERROR, 0, 0, {}, false}},
      {"host error", {true, 0, 3, 0, {}, 0}, {EIO, SMART_IDE_ERROR, 0, 0, {}, false}},
      {"driver timeout", {true, 0, 0, 6, {}, 0}, {EIO, SMART_IDE_ERROR, 0, 0, {}, false}},
      {"busy", {true, 8, 0, 0, {}, 0}, {EIO, SMART_IDE_ERROR, 0, 0, {}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AtaOutcome got = interpretCompletion(c.in);
    EXPECT_EQ(got.error, c.want.error);
    EXPECT_EQ(got.driverError, c.want.driverError);
    EXPECT_EQ(got.ideStatus, c.want.ideStatus);
    EXPECT_EQ(got.dataBytes, c.want.dataBytes);
  }
}

// A sysfs tree with SCSI devices and their block devices.
void addScsiDevice(const std::filesystem::path& sys, const std::string& address,
                   const std::string& block, const std::string& dev, const char* removable = "0") {
  const auto dir = sys / "class" / "scsi_device" / address / "device" / "block" / block;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "dev") << dev << "\n";
  if (removable) std::ofstream(dir / "removable") << removable << "\n";
}

TEST(HelperDevices, ListsSdAndSrDevicesInNumericAddressOrder) {
  test::TempDir sys;
  addScsiDevice(sys.path(), "10:0:0:0", "sdc", "8:32");
  addScsiDevice(sys.path(), "2:0:1:0", "sdb", "8:16");
  addScsiDevice(sys.path(), "2:0:0:0", "sdz", "65:144", nullptr);  // unknown: removable
  addScsiDevice(sys.path(), "1:0:0:0", "sr0", "11:0", "1");
  addScsiDevice(sys.path(), "0:0:0:0", "st0", "9:0");  // a tape: not ATA
  addScsiDevice(sys.path(), "0:0:0:1", "sdq", "bad");  // unreadable device number
  addScsiDevice(sys.path(), "host3", "sdx", "8:48");   // not an address
  std::filesystem::create_directories(sys.path() / "class/scsi_device/4:0:0:0/device");  // no disk

  const std::vector<Candidate> list = listCandidates(sys.path());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "sr0");
  EXPECT_TRUE(list[0].atapi);
  EXPECT_EQ(list[0].dev, makedev(11, 0));
  EXPECT_TRUE(list[0].removable);
  EXPECT_EQ(list[1].name, "sdz");
  EXPECT_TRUE(list[1].removable);
  EXPECT_EQ(list[2].name, "sdb");
  EXPECT_EQ((list[2].address), (std::array<std::uint64_t, 4>{2, 0, 1, 0}));
  EXPECT_FALSE(list[2].atapi);
  EXPECT_FALSE(list[2].removable);
  EXPECT_EQ(list[3].name, "sdc");

  test::TempDir empty;
  EXPECT_TRUE(listCandidates(empty.path()).empty());
}

struct FakeProber : Prober {
  std::map<std::string, int> errors;  // name -> errno; absent: answers
  std::vector<std::string> probed;
  ProbeResult probe(const Candidate& c) override {
    probed.push_back(c.name);
    ProbeResult r;
    if (errors.contains(c.name)) {
      r.error = errors[c.name];
    } else {
      r.fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    return r;
  }
};

std::vector<Candidate> candidates(std::initializer_list<const char*> names) {
  std::vector<Candidate> list;
  for (const char* n : names) {
    Candidate c;
    c.name = n;
    c.atapi = std::string(n).starts_with("sr");
    c.removable = c.atapi;
    list.push_back(c);
  }
  return list;
}

TEST(HelperDevices, TakesEveryDeviceThatAnswersUpTo64AndNeverProbesAnother) {
  // A big machine: sdb and sdc do not answer; then the disks go on past 64 answering devices.
  auto list = candidates({"sda", "sdb", "sr0", "sdc", "sdd", "sde", "sr1"});
  for (int i = 0; i < 70; ++i) {
    Candidate c;
    c.name = "sdx" + std::to_string(i);
    c.removable = false;
    list.push_back(c);
  }
  FakeProber prober;
  prober.errors = {{"sdb", EIO}, {"sdc", ENOMEDIUM}};
  const DeviceMap map = buildDeviceMap(list, prober);
  EXPECT_EQ(map.error, 0);
  EXPECT_EQ(map.notProbed, 0u);
  ASSERT_EQ(map.devices.size(), 64u);
  EXPECT_EQ(map.devices[1].name, "sr0");
  EXPECT_EQ(map.devices[3].name, "sde");
  EXPECT_EQ(map.devices[4].name, "sr1");
  EXPECT_EQ(map.devices[63].name, "sdx58") << "the 64th device that answered";
  // Removable drives answered their probe, but their nodes are not kept open.
  EXPECT_TRUE(map.devices[1].removable);
  EXPECT_EQ(map.devices[1].fd.get(), -1);
  EXPECT_EQ(map.devices[4].fd.get(), -1);
  EXPECT_GE(map.devices[0].fd.get(), 0);
  EXPECT_GE(map.devices[63].fd.get(), 0);
  // Probed in order up to the 64th that answered, and not one more.
  ASSERT_EQ(prober.probed.size(), 66u);
  EXPECT_EQ(prober.probed.back(), "sdx58");

  // The greeting names every device in device order; the record's map the first four alone.
  const std::vector<GreetedDevice> greeted = greetedDevices(map);
  ASSERT_EQ(greeted.size(), 64u);
  EXPECT_EQ(greeted[0], (GreetedDevice{false, "sda"}));
  EXPECT_EQ(greeted[1], (GreetedDevice{true, "sr0"}));
  EXPECT_EQ(greeted[4], (GreetedDevice{true, "sr1"}));
  EXPECT_EQ(greeted[63], (GreetedDevice{false, "sdx58"}));
  const GETVERSIONINPARAMS v = versionRecord(map);
  EXPECT_EQ(v.bIDEDeviceMap, 0x2F) << "devices 0-3, device 1 ATAPI; sr1 is past the map";
  EXPECT_EQ(v.bVersion, 1);
  EXPECT_EQ(v.bRevision, 1);
  EXPECT_EQ(v.fCapabilities, 7u);
  EXPECT_EQ(versionRecord(DeviceMap{}).bIDEDeviceMap, 0);
  // What the helper sends is a greeting the driver takes.
  GETVERSIONINPARAMS back{};
  std::vector<GreetedDevice> decoded;
  EXPECT_TRUE(decodeGreeting(encodeGreeting(v, greeted), back, decoded));
  EXPECT_EQ(decoded, greeted);
}

TEST(HelperDevices, NoRightsFailsTheWholeMap) {
  for (int error : {EPERM, EACCES}) {
    FakeProber prober;
    prober.errors = {{"sdb", error}};
    const DeviceMap map = buildDeviceMap(candidates({"sda", "sdb", "sdc"}), prober);
    EXPECT_EQ(map.error, error);
    EXPECT_TRUE(map.devices.empty());
  }
}

// Records what the device runner sends.
struct SentCommand {
  int fd;
  AtaCommand command;
  PassThroughCdb cdb = PassThroughCdb::Sixteen;
};
std::vector<SentCommand> sent;

AtaOutcome recordSend(int fd, AtaCommand command, std::span<std::uint8_t, kSectorSize>,
                      PassThroughCdb cdb) {
  sent.push_back({fd, command, cdb});
  return AtaOutcome{0, 0, 0, kSectorSize, {}, 0};
}

// A command that never ends, as one stopped by its user in the middle.
AtaOutcome sendForever(int, AtaCommand, std::span<std::uint8_t, kSectorSize>, PassThroughCdb) {
  for (;;) ::pause();
}

// No process another user controls can keep a disk from being asked: neither one holding a lock
// on its node nor another helper stopped in the middle of a command on it.
TEST(HelperDevices, ADiskIsAskedWhateverAnotherProcessDoesWithIt) {
  test::TempDir dir;
  const auto node = dir.path() / "node";
  std::ofstream(node) << "";
  DeviceMap map;
  map.devices.push_back(Device{UniqueFd(::open(node.c_str(), O_RDONLY | O_CLOEXEC)), false, "sda",
                               false, 0, std::nullopt});
  const int holder = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const pid_t stopped = ::fork();
  ASSERT_NE(stopped, -1);
  if (stopped == 0) {
    DeviceRunner other(map, sendForever);
    std::array<std::uint8_t, kSectorSize> data{};
    other.run(0, AtaCommand::CheckPowerMode, data);
    ::_exit(0);
  }
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  EXPECT_EQ(runner.run(0, AtaCommand::SmartReadData, data).error, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fd, map.devices[0].fd.get());
  ::kill(stopped, SIGKILL);
  ::waitpid(stopped, nullptr, 0);
  ::close(holder);
}

// A disk behind libata is an ATA disk whatever its probe answered: listed, it is asked, and a node
// that could not be opened answers every command with why.
TEST(HelperDevices, ALibataDiskIsListedEvenWhenItsProbeFails) {
  FakeProber prober;
  prober.errors = {{"sdb", EIO}, {"sdc", EIO}};
  auto list = candidates({"sda", "sdb", "sdc"});
  list[1].kernelIdentify.emplace();  // sdb: libata; sdc: behind a bridge, not known to be ATA
  const DeviceMap map = buildDeviceMap(list, prober);
  ASSERT_EQ(map.devices.size(), 2u);
  EXPECT_EQ(map.devices[1].name, "sdb");
  EXPECT_EQ(map.devices[1].probeError, EIO);
  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  EXPECT_EQ(runner.run(1, AtaCommand::CheckPowerMode, data).error, EIO);
  EXPECT_TRUE(sent.empty());
  // Its IDENTIFY is the kernel's copy all the same.
  EXPECT_EQ(runner.run(1, AtaCommand::IdentifyDevice, data).error, 0);
}

// However many devices a machine has, the helper greets in the driver's time: once the time for
// probing is spent, no device is probed; a libata disk is an ATA disk all the same and is listed,
// answering every command with ETIMEDOUT and nothing sent, and any other device is left out.
TEST(HelperDevices, WhenTheTimeForProbingIsSpentNoMoreDevicesAreProbed) {
  auto list = candidates({"sda", "sdb", "sdc", "sdd", "sde", "sr0"});
  list[2].kernelIdentify.emplace();  // sdc and sde: libata disks
  list[4].kernelIdentify.emplace();
  FakeProber prober;
  int asked = 0;
  // The time runs out after two probes.
  const DeviceMap map = buildDeviceMap(list, prober, [&] { return ++asked > 2; });
  EXPECT_EQ(prober.probed, (std::vector<std::string>{"sda", "sdb"}));
  ASSERT_EQ(map.devices.size(), 4u);
  EXPECT_EQ(map.notProbed, 4u);
  EXPECT_EQ(map.devices[2].name, "sdc");
  EXPECT_EQ(map.devices[3].name, "sde");
  for (std::size_t d : {2u, 3u}) {
    EXPECT_EQ(map.devices[d].fd.get(), -1);
    EXPECT_EQ(map.devices[d].probeError, ETIMEDOUT);
  }
  EXPECT_EQ(asked, 3) << "once spent, the time is not asked again";
  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  EXPECT_EQ(runner.run(2, AtaCommand::CheckPowerMode, data).error, ETIMEDOUT);
  EXPECT_EQ(runner.run(3, AtaCommand::SmartReadData, data).error, ETIMEDOUT);
  EXPECT_TRUE(sent.empty());

  // The helper's own clock: kProbingTime from when it started, well inside the greeting's time.
  EXPECT_FALSE(probingDeadline()());
  EXPECT_LT(kProbingTime + std::chrono::milliseconds(kQuickCommandTimeoutMs),
            greetingTimeout(kDefaultAnswerTimeout));
}

TEST(HelperDevices, OpensARemovableDevicesNodeForTheCommandAlone) {
  // A node that is not the block device sysfs named is refused.
  DeviceMap map;
  map.devices.push_back(Device{UniqueFd(), true, "null", true, makedev(1, 3), std::nullopt});
  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  EXPECT_EQ(runner.run(0, AtaCommand::IdentifyPacketDevice, data).error, ENODEV);
  EXPECT_TRUE(sent.empty());

  struct stat st {};
  if (::stat("/dev/loop0", &st) != 0 || !S_ISBLK(st.st_mode))
    GTEST_SKIP() << "no /dev/loop0 block device here";
  map.devices[0] = Device{UniqueFd(), true, "loop0", true, st.st_rdev, std::nullopt};
  const AtaOutcome outcome = runner.run(0, AtaCommand::IdentifyPacketDevice, data);
  if (outcome.error == EACCES) GTEST_SKIP() << "no right to open /dev/loop0";
  EXPECT_EQ(outcome.error, 0);
  ASSERT_EQ(sent.size(), 1u);
  // Closed again once the command is done.
  EXPECT_EQ(::fcntl(sent[0].fd, F_GETFD), -1);
}

// The real helper, run with its input and output in files.
struct HelperRun {
  int exitStatus = -1;
  std::vector<Answer> answers;  // the greeting first
  std::string diagnostics;
};

HelperRun runHelper(const Bytes& input) {
  test::TempDir dir;
  writeAll(dir.path() / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir.path() / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir.path() / "out").c_str(), O_WRONLY | O_CREAT,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir.path() / "err").c_str(), O_WRONLY | O_CREAT,
                                   0600);
  char name[] = "korvane-smart-helper";
  char* argv[] = {name, nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  HelperRun run;
  const int rc = posix_spawn(&pid, KORVANE_HELPER_PATH, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  if (rc != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.answers = parseAnswers(readAll(dir.path() / "out"));
  const Bytes text = readAll(dir.path() / "err");
  run.diagnostics.assign(text.begin(), text.end());
  return run;
}

TEST(HelperServe, AnswersThePowerQuestionWithTheReturnedRegisters) {
  FakeRunner runner;
  runner.outcome = AtaOutcome{};
  runner.outcome.registers = ReturnedRegisters{0, 0x00, 0, 0, 0, 0xA0, 0x50};
  runner.outcome.registerFlags = kIdentityWithoutMedium;
  Served served = serve(frame(powerQuestion(1)), 2, runner);
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].command, AtaCommand::CheckPowerMode);
  ASSERT_EQ(served.answers.size(), 1u);
  EXPECT_EQ(served.answers[0].error, 0);
  ASSERT_EQ(served.answers[0].bytes.size(), kRegistersOutSize);
  OutHeader h{};
  std::memcpy(&h, served.answers[0].bytes.data(), sizeof h);
  EXPECT_EQ(h.cBufferSize, 8u);
  IDEREGS regs{};
  std::memcpy(&regs, served.answers[0].bytes.data() + kOutHeaderSize, sizeof regs);
  EXPECT_EQ(regs.bSectorCountReg, 0x00);  // standby
  EXPECT_EQ(regs.bCommandReg, 0x50);      // the status
  EXPECT_EQ(regs.bDriveHeadReg, 0xA0);
  EXPECT_EQ(regs.bReserved, 1);  // IDENTIFY is answered from the kernel's copy

  // A bridge that completes the command without returning registers: no mode, ENODATA.
  runner.outcome.registers.reset();
  runner.outcome.registerFlags = 0;
  served = serve(frame(powerQuestion(0)), 1, runner);
  ASSERT_EQ(served.answers.size(), 1u);
  EXPECT_EQ(served.answers[0].error, ENODATA);
  EXPECT_EQ(served.answers[0].bytes.size(), kOutHeaderSize);

  // A device error is passed on as for every command.
  runner.outcome = {EIO, SMART_IDE_ERROR, 0x51, 0, {}, false};
  served = serve(frame(powerQuestion(0)), 1, runner);
  ASSERT_EQ(served.answers.size(), 1u);
  EXPECT_EQ(served.answers[0].error, EIO);
  EXPECT_EQ(served.answers[0].bytes[5], 0x51);
}

TEST(HelperServe, TheBudgetHoldsAScanWithThePowerQuestionAndTheSelfCheck) {
  // One scan of four disks: the power question, enable, identify, attributes, thresholds and
  // the self-check each.
  FakeRunner runner;
  runner.outcome.registers = ReturnedRegisters{0, 0xFF, 0, 0x4F, 0xC2, 0xA0, 0x50};
  Bytes input;
  for (std::uint8_t d = 0; d < 4; ++d)
    for (const Req& r :
         {powerQuestion(d), enable(d), identifyRequest(d), smartRead(d, READ_ATTRIBUTES),
          smartRead(d, READ_THRESHOLDS), selfCheck(d)}) {
      const Bytes f = frame(r);
      input.insert(input.end(), f.begin(), f.end());
    }
  ServeLimits limits = limitsFor(4, 0);
  limits.idleTimeoutMs = -1;
  const Served served = serve(input, 4, runner, limits);
  EXPECT_EQ(served.status, kServeEndOfInput) << served.diagnostics;
  EXPECT_EQ(runner.calls.size(), 24u);
  for (const Answer& a : served.answers) EXPECT_EQ(a.error, 0);
}

// SMART RETURN STATUS travels like the power question: the registers after the header, with the
// self-check's own bit of bReserved and no other command's.
TEST(HelperServe, AnswersTheSelfCheckWithTheReturnedRegisters) {
  struct Case {
    const char* what;
    AtaCommand command;
    Req request;
    std::uint8_t flags;     // what the runner says
    std::uint8_t reserved;  // what reaches the answer
  };
  const std::uint8_t all = kIdentityWithoutMedium | kSuspendedByKernel | kSelfCheckMidOnly;
  const Case cases[] = {
      {"the self-check keeps its mid-only bit alone", AtaCommand::SmartReturnStatus, selfCheck(1),
       all, kSelfCheckMidOnly},
      {"the self-check through a 16-byte CDB", AtaCommand::SmartReturnStatus, selfCheck(1), 0, 0},
      {"the power question never says mid-only", AtaCommand::CheckPowerMode, powerQuestion(1), all,
       kIdentityWithoutMedium | kSuspendedByKernel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRunner runner;
    runner.outcome = AtaOutcome{};
    runner.outcome.registers = ReturnedRegisters{0, 1, 1, 0xF4, 0x2C, 0xA0, 0x50};
    runner.outcome.registerFlags = c.flags;
    const Served served = serve(frame(c.request), 2, runner);
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].command, c.command);
    EXPECT_EQ(runner.calls[0].device, 1);
    ASSERT_EQ(served.answers.size(), 1u);
    EXPECT_EQ(served.answers[0].error, 0);
    ASSERT_EQ(served.answers[0].bytes.size(), kRegistersOutSize);
    OutHeader h{};
    std::memcpy(&h, served.answers[0].bytes.data(), sizeof h);
    EXPECT_EQ(h.cBufferSize, 8u);
    IDEREGS regs{};
    std::memcpy(&regs, served.answers[0].bytes.data() + kOutHeaderSize, sizeof regs);
    EXPECT_EQ(regs.bCylLowReg, 0xF4);
    EXPECT_EQ(regs.bCylHighReg, 0x2C);
    EXPECT_EQ(regs.bCommandReg, 0x50);
    EXPECT_EQ(regs.bReserved, c.reserved);
  }
}

// From the sense data the kernel returns to the verdict the channel reads: the helper's parsing,
// its answer and selfCheckFromRegisters together.
TEST(AtaPassThrough, TheSelfCheckFromTheSenseDataToTheVerdict) {
  auto descriptor = [](std::uint8_t mid, std::uint8_t high) {
    Bytes s = descriptorSense(0x01, 0x00, 0x1D, 0x50);
    s[17] = mid;   // LBA (15:8)
    s[19] = high;  // LBA (23:16)
    return s;
  };
  auto fixed = [](std::uint8_t mid, std::uint8_t high) {
    return Bytes{0x70, 0, 0x01, 0x00, 0x50, 0xA0, 0x01, 10, 0, 0x01, mid, high, 0x00, 0x1D};
  };
  // Named: a completion's sense is a view of bytes that must outlive it.
  const Bytes descriptorPassed = descriptor(0x4F, 0xC2), descriptorFailed = descriptor(0xF4, 0x2C);
  const Bytes fixedPassed = fixed(0x4F, 0xC2), fixedFailed = fixed(0xF4, 0x2C);
  const Bytes descriptorZero = descriptor(0x00, 0x00), descriptorMidOnly = descriptor(0xF4, 0x00);
  const Bytes fixedMidOnly = fixed(0xF4, 0x00);
  Bytes truncatedDescriptor = descriptor(0xF4, 0x2C);
  truncatedDescriptor.resize(18);  // the descriptor's length says 12 bytes; 10 came
  Bytes shortFixed = fixed(0xF4, 0x2C);
  shortFixed.resize(12);  // no additional sense code: the registers' places are not known
  struct Case {
    const char* what;
    Completion completion;
    bool twelveByteCdb;
    int error;  // of the answer
    SelfCheck check;
  } cases[] = {
      {"descriptor format, passed",
       {false, 2, 0, 8, descriptorPassed, 0},
       false,
       0,
       SelfCheck::Passed},
      {"descriptor format, failed",
       {false, 2, 0, 8, descriptorFailed, 0},
       false,
       0,
       SelfCheck::Failed},
      {"fixed format, passed", {false, 2, 0, 8, fixedPassed, 0}, false, 0, SelfCheck::Passed},
      {"fixed format, failed", {false, 2, 0, 8, fixedFailed, 0}, false, 0, SelfCheck::Failed},
      {"other values", {false, 2, 0, 8, descriptorZero, 0}, false, 0, SelfCheck::Unknown},
      {"the high byte lost in a 16-byte CDB: no verdict",
       {false, 2, 0, 8, descriptorMidOnly, 0},
       false,
       0,
       SelfCheck::Unknown},
      {"the high byte lost in a 12-byte CDB: the mid byte says failed",
       {false, 2, 0, 8, fixedMidOnly, 0},
       true,
       0,
       SelfCheck::Failed},
      {"a truncated descriptor: no registers",
       {false, 2, 0, 8, truncatedDescriptor, 0},
       false,
       ENODATA,
       SelfCheck::Unknown},
      {"short fixed sense: no registers",
       {false, 2, 0, 8, shortFixed, 0},
       false,
       EIO,
       SelfCheck::Unknown},
      {"good status without sense: no registers",
       {false, 0, 0, 0, {}, 0},
       false,
       ENODATA,
       SelfCheck::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRunner runner;
    runner.outcome = interpretCompletion(c.completion);
    if (c.twelveByteCdb) runner.outcome.registerFlags = kSelfCheckMidOnly;
    const Served served = serve(frame(selfCheck(0)), 1, runner);
    ASSERT_EQ(served.answers.size(), 1u);
    EXPECT_EQ(served.answers[0].error, c.error);
    SelfCheck check = SelfCheck::Unknown;
    if (served.answers[0].bytes.size() == kRegistersOutSize) {
      IDEREGS regs{};
      std::memcpy(&regs, served.answers[0].bytes.data() + kOutHeaderSize, sizeof regs);
      check = selfCheckFromRegisters(regs);
    }
    EXPECT_EQ(check, c.check);
  }
}

// A device that does not know the 16-byte command says so in its sense data; that alone lets a
// disk be asked through the 12-byte one.
TEST(AtaPassThrough, TellsACommandTheDeviceDoesNotKnow) {
  const Bytes invalidOpcode = descriptorSense(0x05, 0x20, 0x00, 0);
  const Bytes invalidOpcodeFixed = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00};
  const Bytes invalidField = descriptorSense(0x05, 0x24, 0x00, 0);
  const Bytes aborted = descriptorSense(0x0B, 0x00, 0x00, 0x51, 0x04);
  struct Case {
    const char* what;
    Completion completion;
    bool unknown;
  } cases[] = {
      {"invalid command operation code", {false, 2, 0, 8, invalidOpcode, 0}, true},
      {"the same in fixed format", {false, 2, 0, 8, invalidOpcodeFixed, 0}, true},
      {"a field it did not like: it knows the command", {false, 2, 0, 8, invalidField, 0}, false},
      {"the disk aborted the ATA command", {false, 2, 0, 8, aborted, 0}, false},
      {"a transport error", {false, 0, 3, 0, {}, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtaOutcome outcome = interpretCompletion(c.completion);
    EXPECT_EQ(outcome.error, EIO);
    EXPECT_EQ(outcome.unknownCommand, c.unknown);
  }
}

// What a stand-in device does with each CDB.
struct CdbDevice {
  bool knowsSixteen = true;
  bool knowsTwelve = true;
  std::vector<PassThroughCdb> sent;
};
CdbDevice* cdbDevice = nullptr;

AtaOutcome sendToCdbDevice(int, AtaCommand, std::span<std::uint8_t, kSectorSize>,
                           PassThroughCdb cdb) {
  cdbDevice->sent.push_back(cdb);
  AtaOutcome outcome;
  const bool known =
      cdb == PassThroughCdb::Sixteen ? cdbDevice->knowsSixteen : cdbDevice->knowsTwelve;
  if (!known) {
    outcome.error = EIO;
    outcome.unknownCommand = true;
  }
  return outcome;
}

TEST(AtaPassThrough, AFirstCommandTheSixteenByteCdbCannotCarryGoesInTwelveBytesToADiskOnly) {
  using enum PassThroughCdb;
  struct Case {
    const char* what;
    bool atapi, knowsSixteen, knowsTwelve;
    std::vector<PassThroughCdb> sent;
    PassThroughCdb kept;
    int error;
  } cases[] = {
      {"a disk that knows the 16-byte command", false, true, true, {Sixteen}, Sixteen, 0},
      {"a bridge that knows only the 12-byte one",
       false,
       false,
       true,
       {Sixteen, Twelve},
       Twelve,
       0},
      {"a device that knows neither", false, false, false, {Sixteen, Twelve}, Twelve, EIO},
      // A1h is BLANK to a CD/DVD drive: never sent to one.
      {"an optical drive", true, false, true, {Sixteen}, Sixteen, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdbDevice device{c.knowsSixteen, c.knowsTwelve, {}};
    cdbDevice = &device;
    std::array<std::uint8_t, kSectorSize> data{};
    PassThroughCdb kept = Twelve;
    const AtaOutcome outcome = sendFirstCommand(
        -1, c.atapi ? AtaCommand::IdentifyPacketDevice : AtaCommand::CheckPowerMode, c.atapi, data,
        kept, sendToCdbDevice);
    EXPECT_EQ(device.sent, c.sent);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(outcome.error, c.error);
  }
  cdbDevice = nullptr;
  // A failure for any other reason is no cause to try the other CDB.
  const auto busy = [](int, AtaCommand, std::span<std::uint8_t, kSectorSize>, PassThroughCdb cdb) {
    AtaOutcome outcome;
    outcome.error = cdb == PassThroughCdb::Sixteen ? EBUSY : 0;
    return outcome;
  };
  std::array<std::uint8_t, kSectorSize> data{};
  PassThroughCdb kept = PassThroughCdb::Twelve;
  EXPECT_EQ(sendFirstCommand(-1, AtaCommand::CheckPowerMode, false, data, kept, busy).error, EBUSY);
  EXPECT_EQ(kept, PassThroughCdb::Sixteen);
}

// The CDB a device's probe took is the one every later command to it goes in, and only RETURN
// STATUS through the 12-byte one says that its high byte cannot be trusted.
TEST(HelperDevices, EveryCommandGoesInTheCdbTheProbeTook) {
  struct CdbProber : Prober {
    ProbeResult probe(const Candidate& c) override {
      ProbeResult r;
      r.fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      r.cdb = c.name == "sdb" ? PassThroughCdb::Twelve : PassThroughCdb::Sixteen;
      return r;
    }
  } prober;
  const DeviceMap map = buildDeviceMap(candidates({"sda", "sdb"}), prober);
  ASSERT_EQ(map.devices.size(), 2u);
  EXPECT_EQ(map.devices[0].cdb, PassThroughCdb::Sixteen);
  EXPECT_EQ(map.devices[1].cdb, PassThroughCdb::Twelve);

  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  EXPECT_EQ(runner.run(0, AtaCommand::SmartReturnStatus, data).registerFlags, 0);
  EXPECT_EQ(runner.run(1, AtaCommand::SmartReturnStatus, data).registerFlags, kSelfCheckMidOnly);
  EXPECT_EQ(runner.run(1, AtaCommand::CheckPowerMode, data).registerFlags, 0);
  EXPECT_EQ(runner.run(1, AtaCommand::SmartReadData, data).registerFlags, 0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].cdb, PassThroughCdb::Sixteen);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].cdb, PassThroughCdb::Twelve);
}

// The new kinds go in the CDB the probe took, as every command does; a CD/DVD drive (where A1h
// is BLANK and SMART means nothing) is never sent a log read or a self-test.
TEST(HelperDevices, LogReadsAndSelfTestsGoToDisksAloneInTheirProbesCdb) {
  struct MixedProber : Prober {
    ProbeResult probe(const Candidate&) override {
      ProbeResult r;
      r.fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      r.cdb = PassThroughCdb::Twelve;
      return r;
    }
  } prober;
  std::vector<Candidate> found = candidates({"sda", "sr0"});
  for (Candidate& c : found) c.removable = false;
  found[1].atapi = true;
  const DeviceMap map = buildDeviceMap(found, prober);
  ASSERT_EQ(map.devices.size(), 2u);
  ASSERT_TRUE(map.devices[1].atapi);
  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  for (AtaCommand command : {AtaCommand::SmartReadSelfTestLog, AtaCommand::SmartReadErrorLog,
                             AtaCommand::StartShortSelfTest, AtaCommand::StartExtendedSelfTest,
                             AtaCommand::StartConveyanceSelfTest, AtaCommand::AbortSelfTest}) {
    SCOPED_TRACE(static_cast<int>(command));
    sent.clear();
    EXPECT_EQ(runner.run(1, command, data).error, EOPNOTSUPP);
    EXPECT_TRUE(sent.empty()) << "nothing reaches the CD/DVD drive";
    EXPECT_EQ(runner.run(0, command, data).error, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, command);
    EXPECT_EQ(sent[0].cdb, PassThroughCdb::Twelve);
  }
}

TEST(HelperServe, ReadsTheLogsForAnyoneAndStartsATestOnlyWithTheRight) {
  struct Case {
    const char* what;
    Req request;
    bool mayStart;
    AtaCommand command;  // what reaches the runner, when it does
    int error;           // the answer's
    std::size_t length;  // the answer's bytes: the header and the sector, the header, or none
  } cases[] = {
      {"self-test log, no right needed", readLog(0, 0x06), false, AtaCommand::SmartReadSelfTestLog,
       0, kOutBufferSize},
      {"error log, no right needed", readLog(1, 0x01), false, AtaCommand::SmartReadErrorLog, 0,
       kOutBufferSize},
      {"short test with the right: the header alone", executeOffline(0, 0x01), true,
       AtaCommand::StartShortSelfTest, 0, kOutHeaderSize},
      {"extended test with the right", executeOffline(1, 0x02), true,
       AtaCommand::StartExtendedSelfTest, 0, kOutHeaderSize},
      {"conveyance test with the right", executeOffline(0, 0x03), true,
       AtaCommand::StartConveyanceSelfTest, 0, kOutHeaderSize},
      {"abort with the right", executeOffline(1, 0x7F), true, AtaCommand::AbortSelfTest, 0,
       kOutHeaderSize},
      {"short test without the right", executeOffline(0, 0x01), false,
       AtaCommand::StartShortSelfTest, EPERM, 0},
      {"extended test without the right", executeOffline(1, 0x02), false,
       AtaCommand::StartExtendedSelfTest, EPERM, 0},
      {"conveyance test without the right", executeOffline(0, 0x03), false,
       AtaCommand::StartConveyanceSelfTest, EPERM, 0},
      {"abort without the right", executeOffline(1, 0x7F), false, AtaCommand::AbortSelfTest, EPERM,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRunner runner;
    Bytes input = frame(c.request);
    const Bytes after = frame(identifyRequest(0));  // the conversation goes on after a refusal
    input.insert(input.end(), after.begin(), after.end());
    test::TempDir dir;
    writeAll(dir.path() / "in", input);
    const int in = ::open((dir.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int diag = ::open((dir.path() / "diag").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int status =
        helper::serve(in, out, diag, 2, runner, limitsFor(2, 0), CallerRights{c.mayStart});
    for (int fd : {in, out, diag}) ::close(fd);
    EXPECT_EQ(status, kServeEndOfInput);
    const std::vector<Answer> answers = parseAnswers(readAll(dir.path() / "out"));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].error, c.error);
    EXPECT_EQ(answers[0].bytes.size(), c.length);
    EXPECT_EQ(answers[1].error, 0);
    const bool reached = c.error == 0;
    ASSERT_EQ(runner.calls.size(), reached ? 2u : 1u) << "a refused start never reaches the runner";
    if (reached) {
      EXPECT_EQ(runner.calls[0].command, c.command);
      EXPECT_EQ(runner.calls[0].device, c.request.device);
    }
    const Bytes text = readAll(dir.path() / "diag");
    EXPECT_EQ(std::string(text.begin(), text.end()).find("not permitted") != std::string::npos,
              c.error == EPERM);
  }
}

TEST(AtaPassThrough, ReturnsTheRegistersOfANonDataCommand) {
  // CHECK POWER MODE as libata answers it: descriptor format (Linux before 6.10, or D_SENSE set)
  // and fixed format (Linux 6.10 and later), count 00h standby or FFh active.
  const Bytes descriptor = descriptorSense(0x01, 0x00, 0x1D, 0x50);
  Bytes descriptorActive = descriptor;
  descriptorActive[13] = 0xFF;  // count (7:0)
  const Bytes fixedStandby = {0x70, 0, 0x01, 0x00, 0x50, 0xA0, 0x00, 10, 0, 0, 0, 0, 0x00, 0x1D};
  const Bytes fixedActive = {0x70, 0, 0x01, 0x00, 0x50, 0xA0, 0xFF, 10, 0, 0, 0, 0, 0x00, 0x1D};
  struct Case {
    const char* name;
    Completion in;
    std::optional<std::uint8_t> count;
  } cases[] = {
      {"descriptor, active", {false, 2, 0, 8, descriptorActive, 0}, 0xFF},
      {"descriptor, standby", {false, 2, 0, 8, descriptor, 0}, 0x01},
      {"fixed, standby", {false, 2, 0, 8, fixedStandby, 0}, 0x00},
      {"fixed, active", {false, 2, 0, 8, fixedActive, 0}, 0xFF},
      {"good status without sense: a bridge that returns nothing", {false, 0, 0, 0, {}, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AtaOutcome got = interpretCompletion(c.in);
    EXPECT_EQ(got.error, 0);
    ASSERT_EQ(got.registers.has_value(), c.count.has_value());
    if (c.count) {
      EXPECT_EQ(got.registers->count, *c.count);
      EXPECT_EQ(got.registers->status, 0x50);
      EXPECT_EQ(got.registers->device, 0xA0);
    }
  }
}

TEST(HelperDevices, ReadsTheKernelsIdentifyCopy) {
  std::string text;
  for (int i = 0; i < 256; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "%04x%c", i == 27 ? 0x4b4f : i, (i + 1) % 8 ? ' ' : '\n');
    text += word;
  }
  const auto sector = parseKernelIdentify(text);
  ASSERT_TRUE(sector);
  // Each word low byte first, as the device sends it: word 27 "KO" keeps its model characters in
  // the order the IDENTIFY decoder expects.
  EXPECT_EQ((*sector)[2], 1);
  EXPECT_EQ((*sector)[3], 0);
  EXPECT_EQ((*sector)[54], 0x4f);
  EXPECT_EQ((*sector)[55], 0x4b);
  EXPECT_EQ((*sector)[510], 0xff);
  EXPECT_FALSE(parseKernelIdentify(text.substr(0, text.size() - 5)));  // 255 words
  EXPECT_FALSE(parseKernelIdentify(text + "0000\n"));                  // 257 words
  EXPECT_FALSE(parseKernelIdentify("zzzz " + text.substr(5)));
  EXPECT_FALSE(parseKernelIdentify(""));

  // In a sysfs tree: the libata disk at 2:0:0:0 (port ata3, device dev3.0) has the copy, the
  // USB disk at 6:0:0:0 has none.
  test::TempDir sys;
  namespace fs = std::filesystem;
  const fs::path ata =
      sys.path() / "devices/pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0";
  const fs::path usb = sys.path() / "devices/pci0000:00/usb1/1-1/host6/target6:0:0/6:0:0:0";
  for (const auto& [device, address, block, dev] :
       {std::tuple{ata, "2:0:0:0", "sda", "8:0"}, std::tuple{usb, "6:0:0:0", "sdb", "8:16"}}) {
    fs::create_directories(device / "block" / block);
    std::ofstream(device / "block" / block / "dev") << dev << "\n";
    std::ofstream(device / "block" / block / "removable") << "0\n";
    fs::create_directories(sys.path() / "class/scsi_device" / address);
    fs::create_symlink(device, sys.path() / "class/scsi_device" / address / "device");
  }
  fs::create_directories(sys.path() / "class/ata_device/dev3.0");
  std::ofstream(sys.path() / "class/ata_device/dev3.0/id") << text;
  const std::vector<Candidate> list = listCandidates(sys.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "sda");
  ASSERT_TRUE(list[0].kernelIdentify);
  EXPECT_EQ(*list[0].kernelIdentify, *sector);
  EXPECT_EQ(list[1].name, "sdb");
  EXPECT_FALSE(list[1].kernelIdentify);
}

TEST(HelperDevices, IdentifyFromTheKernelsCopyNeverReachesTheDevice) {
  test::TempDir dir;
  const auto node = dir.path() / "node";
  std::ofstream(node) << "";
  std::array<std::uint8_t, kSectorSize> copy{};
  copy[54] = 'O';
  DeviceMap map;
  map.devices.push_back(
      Device{UniqueFd(::open(node.c_str(), O_RDONLY | O_CLOEXEC)), false, "sda", false, 0, copy});
  map.devices.push_back(Device{UniqueFd(::open(node.c_str(), O_RDONLY | O_CLOEXEC)), false, "sdb",
                               false, 0, std::nullopt});
  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  const AtaOutcome identified = runner.run(0, AtaCommand::IdentifyDevice, data);
  EXPECT_EQ(identified.error, 0);
  EXPECT_EQ(identified.dataBytes, kSectorSize);
  EXPECT_EQ(data[54], 'O');
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(runner.run(0, AtaCommand::CheckPowerMode, data).registerFlags, kIdentityWithoutMedium);
  // Without a copy (a disk behind a USB bridge) IDENTIFY goes to the device.
  EXPECT_EQ(runner.run(1, AtaCommand::CheckPowerMode, data).registerFlags, 0);
  runner.run(1, AtaCommand::IdentifyDevice, data);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].command, AtaCommand::CheckPowerMode);
  EXPECT_EQ(sent[2].command, AtaCommand::IdentifyDevice);
}

TEST(HelperDevices, ADiskTheKernelHoldsSuspendedIsAskedNothing) {
  // Any command, CHECK POWER MODE too, would make the kernel resume (spin up) the disk: the
  // helper finds its state in sysfs and answers the power question itself.
  test::TempDir sys;
  namespace fs = std::filesystem;
  const fs::path device = sys.path() / "devices/pci0000:00/ata1/host0/target0:0:0/0:0:0:0";
  fs::create_directories(device / "block/sda");
  fs::create_directories(device / "power");
  std::ofstream(device / "block/sda/dev") << "8:0\n";
  std::ofstream(device / "block/sda/removable") << "0\n";
  std::ofstream(device / "power/runtime_status") << "suspended\n";
  fs::create_directories(sys.path() / "class/scsi_device/0:0:0:0");
  fs::create_symlink(device, sys.path() / "class/scsi_device/0:0:0:0/device");
  const std::vector<Candidate> list = listCandidates(sys.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].runtimeSuspended);
  std::ofstream(device / "power/runtime_status") << "active\n";
  EXPECT_FALSE(listCandidates(sys.path())[0].runtimeSuspended);

  test::TempDir dir;
  const auto node = dir.path() / "node";
  std::ofstream(node) << "";
  DeviceMap map;
  map.devices.push_back(Device{UniqueFd(::open(node.c_str(), O_RDONLY | O_CLOEXEC)), false, "sda",
                               false, 0, std::array<std::uint8_t, kSectorSize>{}, true});
  DeviceRunner runner(map, recordSend);
  std::array<std::uint8_t, kSectorSize> data{};
  sent.clear();
  const AtaOutcome power = runner.run(0, AtaCommand::CheckPowerMode, data);
  EXPECT_EQ(power.error, 0);
  ASSERT_TRUE(power.registers);
  EXPECT_EQ(power.registers->count, 0x00);
  EXPECT_EQ(power.registerFlags, kSuspendedByKernel | kIdentityWithoutMedium);
  EXPECT_TRUE(sent.empty());
  // Waking was asked for: the next command goes (and the kernel resumes the disk for it).
  runner.run(0, AtaCommand::SmartEnable, data);
  EXPECT_EQ(sent.size(), 1u);

  // Through the channel the scan reads it as Sleep.
  FakeRunner fake;
  fake.outcome = power;
  const Served served = serve(frame(powerQuestion(0)), 1, fake);
  ASSERT_EQ(served.answers.size(), 1u);
  EXPECT_EQ(served.answers[0].bytes[kOutHeaderSize + 7],
            kSuspendedByKernel | kIdentityWithoutMedium);
}

TEST(HelperExecutable, GreetsRefusesAndEndsOnMalformedInput) {
  // Which devices this machine has is not known here; a device number beyond its map is.
  const HelperRun greeting = runHelper({});
  ASSERT_EQ(greeting.exitStatus, 0);
  ASSERT_EQ(greeting.answers.size(), 1u);
  if (greeting.answers[0].error == EPERM || greeting.answers[0].error == EACCES)
    GTEST_SKIP() << "no right to ask this machine's drives: " << greeting.diagnostics;
  ASSERT_EQ(greeting.answers[0].error, 0) << greeting.diagnostics;
  GETVERSIONINPARAMS v{};
  std::vector<GreetedDevice> devices;
  ASSERT_TRUE(decodeGreeting(greeting.answers[0].bytes, v, devices));
  EXPECT_EQ(v.bVersion, 1);
  EXPECT_EQ(v.bRevision, 1);
  EXPECT_EQ(v.fCapabilities, 7u);
  // The first number past its devices.
  const int absent = static_cast<int>(devices.size());

  Bytes input;
  Req wrong = identifyRequest(0, 0x30);  // WRITE SECTOR(S)
  Bytes f = frame(wrong);
  input.insert(input.end(), f.begin(), f.end());
  if (absent < kMaxDevices) {
    f = frame(identifyRequest(static_cast<std::uint8_t>(absent)));
    input.insert(input.end(), f.begin(), f.end());
  }
  f = frame(enable(0));
  input.insert(input.end(), f.begin(), f.end() - 3);  // truncated

  const HelperRun run = runHelper(input);
  EXPECT_EQ(run.exitStatus, 2);
  ASSERT_EQ(run.answers.size(), absent < kMaxDevices ? 4u : 3u);
  EXPECT_EQ(run.answers[1].error, EINVAL);
  if (absent < kMaxDevices) {
    EXPECT_EQ(run.answers[2].error, ENXIO);
  }
  EXPECT_EQ(run.answers.back().error, EINVAL);
  EXPECT_NE(run.diagnostics.find("request refused: command is not IDENTIFY or SMART"),
            std::string::npos);
  EXPECT_NE(run.diagnostics.find("request refused: truncated request"), std::string::npos);
}

}  // namespace
}  // namespace korvane::smart::helper
