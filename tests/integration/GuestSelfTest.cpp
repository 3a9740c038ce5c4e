// Starts a self-test and reads the drive's self-test and error logs through Korvane's own Linux
// driver and the privileged helper, inside the test guest, and compares the decoded logs with
// what smartctl reads of them.
//   korvane-guest-self-test start HELPER NODE short|extended|conveyance|abort
//     SMART EXECUTE OFF-LINE IMMEDIATE through the helper; prints "STARTED NODE" (status 0), or
//     "REFUSED NODE errno=N error=TEXT" (status 3 for EPERM, 1 for any other error)
//   korvane-guest-self-test log HELPER NODE SMARTCTL_JSON
//     SMART READ LOG 06h and 01h through the helper, decoded; prints the self-test log's sector
//     ("SECTOR hex"), each entry, and one line per field compared with
//     `smartctl -j -l selftest -l error` ("same" or "DIFFERENT"); status 0 only when all agree
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ErrorLog.h"
#include "Ioctl.h"
#include "LinuxDriver.h"
#include "SelfTests.h"
#include "SystemError.h"

namespace {

using namespace korvane;
using namespace korvane::smart;
using Json = nlohmann::json;

int differences = 0;

std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return value.dump();
}

void same(const std::string& field, const Json& korvane, const Json& reference) {
  const bool equal = text(korvane) == text(reference);
  if (!equal) ++differences;
  std::printf("%s %s: korvane=%s smartctl=%s\n", equal ? "same" : "DIFFERENT", field.c_str(),
              text(korvane).c_str(), text(reference).c_str());
}

Json at(const Json& document, std::initializer_list<const char*> path) {
  const Json* node = &document;
  for (const char* key : path) {
    if (!node->is_object() || !node->contains(key)) return nullptr;
    node = &(*node)[key];
  }
  return *node;
}

// An open handle on the helper and the number of the device named `node`.
struct Opened {
  Handle handle = kInvalidHandleValue;
  int device = -1;
};

Opened openDevice(LinuxDriver& driver, const std::string& node) {
  Opened opened;
  opened.handle = openSmartDevice(driver, 0, kGenericRead | kGenericWrite);
  if (opened.handle == kInvalidHandleValue) {
    std::printf("MESSAGE cannot open the driver: %s\n",
                systemErrorMessage(driver.lastError()).c_str());
    return opened;
  }
  GETVERSIONINPARAMS version{};
  getSmartVersion(driver, opened.handle, version);
  for (const AtaDevice& d : driver.listDevices(opened.handle, version))
    if (driver.deviceName(opened.handle, d.number) == node) opened.device = d.number;
  if (opened.device < 0) std::printf("MESSAGE the helper did not list %s\n", node.c_str());
  return opened;
}

int start(const char* helper, const std::string& node, const std::string& kind) {
  AtaSelfTest test;
  if (kind == "short")
    test = AtaSelfTest::Short;
  else if (kind == "extended")
    test = AtaSelfTest::Extended;
  else if (kind == "conveyance")
    test = AtaSelfTest::Conveyance;
  else if (kind == "abort")
    test = AtaSelfTest::Abort;
  else
    return 2;
  LinuxDriver driver(helper);
  const Opened opened = openDevice(driver, node);
  if (opened.device < 0) return 1;
  OutHeader status{};
  const bool started = executeSelfTest(driver, opened.handle,
                                       static_cast<std::uint8_t>(opened.device), test, status);
  const int error = started ? 0 : driver.lastError();
  driver.closeHandle(opened.handle);
  if (started) {
    std::printf("STARTED %s\n", node.c_str());
    return 0;
  }
  std::printf("REFUSED %s errno=%d error=%s\n", node.c_str(), error,
              systemErrorMessage(error).c_str());
  return error == EPERM ? 3 : 1;
}

int log(const char* helper, const std::string& node, const Json& smartctl) {
  LinuxDriver driver(helper);
  const Opened opened = openDevice(driver, node);
  if (opened.device < 0) return 1;
  std::array<std::uint8_t, kOutBufferSize> selfTests{}, errors{};
  std::uint32_t selfTestBytes = 0, errorBytes = 0;
  const auto device = static_cast<std::uint8_t>(opened.device);
  const bool selfTestsRead =
      readSmartLog(driver, opened.handle, device, SmartLog::SelfTest, selfTests, selfTestBytes);
  const bool errorsRead =
      readSmartLog(driver, opened.handle, device, SmartLog::SummaryError, errors, errorBytes);
  driver.closeHandle(opened.handle);
  if (!selfTestsRead || !errorsRead || selfTestBytes != kOutBufferSize ||
      errorBytes != kOutBufferSize) {
    std::printf("DIFFERENT %s: the logs could not be read (%s)\n", node.c_str(),
                systemErrorMessage(driver.lastError()).c_str());
    return 1;
  }
  const std::span<const std::uint8_t> selfTestSector(selfTests.data() + kOutHeaderSize,
                                                     kSectorSize);
  std::printf("SECTOR ");
  for (std::uint8_t b : selfTestSector) std::printf("%02x", b);
  std::printf("\n");

  const decode::AtaSelfTestLog tests = decode::decodeAtaSelfTestLog(selfTestSector);
  same("self-test log integrity", decode::logIntegrityText(tests.integrity), "");
  for (const decode::SelfTestRecord& r : decode::selfTestRecords(tests))
    std::printf("ENTRY type=%s result=%s\n", r.type.c_str(), r.result.c_str());
  const Json table = at(smartctl, {"ata_smart_self_test_log", "standard", "table"});
  same("self-test entries", tests.entries.size(), table.is_array() ? table.size() : 0);
  for (std::size_t i = 0; table.is_array() && i < table.size() && i < tests.entries.size(); ++i) {
    const decode::AtaSelfTestEntry& ours = tests.entries[i];
    const Json& theirs = table[i];
    const std::string label = "self-test " + std::to_string(i + 1);
    same(label + " type", ours.subcommand, at(theirs, {"type", "value"}));
    same(label + " status", (ours.status << 4) | ours.remainingTenths,
         at(theirs, {"status", "value"}));
    same(label + " hours", ours.lifetimeHours, at(theirs, {"lifetime_hours"}));
    std::printf("(smartctl: %s, %s)\n", text(at(theirs, {"type", "string"})).c_str(),
                text(at(theirs, {"status", "string"})).c_str());
  }

  const decode::AtaErrorLog errorLog = decode::decodeAtaErrorLog(
      std::span<const std::uint8_t>(errors.data() + kOutHeaderSize, kSectorSize));
  same("error log integrity", decode::logIntegrityText(errorLog.integrity), "");
  same("error count", errorLog.errorCount,
       at(smartctl, {"ata_smart_error_log", "summary", "count"}));
  const Json errorTable = at(smartctl, {"ata_smart_error_log", "summary", "table"});
  same("error entries", errorLog.errors.size(), errorTable.is_array() ? errorTable.size() : 0);
  if (errorTable.is_array() && !errorTable.empty() && !errorLog.errors.empty()) {
    same("error 1 hours", errorLog.errors[0].lifetimeHours, at(errorTable[0], {"lifetime_hours"}));
    same("error 1 error register", errorLog.errors[0].error,
         at(errorTable[0], {"completion_registers", "error"}));
    same("error 1 status register", errorLog.errors[0].status,
         at(errorTable[0], {"completion_registers", "status"}));
  }
  return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "start") == 0) return start(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "log") == 0) {
    std::ifstream in(argv[4]);
    return log(argv[2], argv[3], Json::parse(in, nullptr, false));
  }
  std::fprintf(stderr,
               "usage: %s start HELPER NODE short|extended|conveyance|abort | log HELPER NODE "
               "SMARTCTL_JSON\n",
               argv[0]);
  return 2;
}
