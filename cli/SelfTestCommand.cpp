#include "SelfTestCommand.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string_view>

#include "CommandLine.h"
#include "ControlText.h"
#include "SelfTestControl.h"

namespace korvane::cli {

namespace {

constexpr std::string_view kOption = "--self-test";
constexpr const char* kTestWords = "short, extended, conveyance or abort";

std::optional<SelfTestRequest> requestOf(std::string_view word) {
  for (const SelfTestRequest request : {SelfTestRequest::Short, SelfTestRequest::Extended,
                                        SelfTestRequest::Conveyance, SelfTestRequest::Abort})
    if (word == selfTestRequestName(request)) return request;
  return std::nullopt;
}

struct Parsed {
  SelfTestRequest request = SelfTestRequest::Short;
  std::string device;
  bool wake = false;
};

std::string inQuotes(std::string_view text) {
  return "'" + escapeControlCharacters(text) + "'";
}

// The command's arguments, or what is wrong with them as one line for standard error.
std::optional<Parsed> parse(const std::vector<std::string>& arguments, std::string& why) {
  Parsed parsed;
  std::size_t at = 0;
  // --wake before the option or after its drive.
  if (at < arguments.size() && arguments[at] == "--wake") {
    parsed.wake = true;
    ++at;
  }
  const auto misplaced = [&](const std::string& argument) {
    return argument == "--wake" ? std::string("korvane: --wake is given twice")
           : argument.starts_with('-') && argument != "-"
               ? "korvane: " + inQuotes(argument) + " does not go with --self-test"
               : "korvane: unexpected argument " + inQuotes(argument);
  };
  if (at >= arguments.size() || arguments[at] != kOption) {
    why = misplaced(at < arguments.size() ? arguments[at] : std::string("--wake"));
    return std::nullopt;
  }
  if (at + 1 >= arguments.size()) {
    why = std::string("korvane: --self-test needs a test (") + kTestWords + ") and a drive";
    return std::nullopt;
  }
  const auto request = requestOf(arguments[at + 1]);
  if (!request) {
    why = "korvane: unknown self-test " + inQuotes(arguments[at + 1]) + " (" + kTestWords + ")";
    return std::nullopt;
  }
  parsed.request = *request;
  if (at + 2 >= arguments.size() || arguments[at + 2].empty() ||
      arguments[at + 2].starts_with("--")) {
    why = "korvane: --self-test " + arguments[at + 1] + " needs a drive (sda, /dev/sda, nvme0...)";
    return std::nullopt;
  }
  parsed.device = selfTestDriveName(arguments[at + 2]);
  at += 3;
  if (at < arguments.size() && arguments[at] == "--wake" && !parsed.wake) {
    parsed.wake = true;
    ++at;
  }
  if (at < arguments.size()) {
    why = misplaced(arguments[at]);
    return std::nullopt;
  }
  return parsed;
}

int statusOf(SelfTestStart::Outcome outcome) {
  switch (outcome) {
    case SelfTestStart::Outcome::Started:
      return kSelfTestStarted;
    case SelfTestStart::Outcome::NotPermitted:
      return kSelfTestNotPermitted;
    case SelfTestStart::Outcome::Asleep:
      return kSelfTestAsleep;
    case SelfTestStart::Outcome::NotOffered:
      return kSelfTestNotOffered;
    case SelfTestStart::Outcome::NoSuchDrive:
      return kSelfTestNoSuchDrive;
    case SelfTestStart::Outcome::Failed:
      break;
  }
  return kSelfTestFailed;
}

}  // namespace

bool isSelfTestCommand(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kOption) != arguments.end();
}

std::string selfTestDriveName(const std::string& argument) {
  constexpr std::string_view kDeviceFolder = "/dev/";
  return argument.starts_with(kDeviceFolder) ? argument.substr(kDeviceFolder.size()) : argument;
}

int runSelfTestCommand(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                       smart::NvmeDriver* nvme, std::ostream& out, std::ostream& err) {
  std::string why;
  const auto parsed = parse(arguments, why);
  if (!parsed) {
    err << why << '\n' << usageText();
    return 2;
  }
  // The name given is only ever compared with the names the drivers list: it opens nothing.
  bool isNvme = false;
  if (nvme) {
    const auto controllers = nvme->enumerateControllers();
    isNvme = std::find(controllers.begin(), controllers.end(), parsed->device) != controllers.end();
  }
  const SelfTestStart start =
      isNvme ? startNvmeSelfTest(*nvme, parsed->device, parsed->request)
             : startAtaSelfTest(driver, parsed->device, parsed->request, parsed->wake);
  const std::string message = escapeControlCharacters(start.message);
  if (start.outcome == SelfTestStart::Outcome::Started) {
    out << message << '\n';
    out.flush();
    return out ? kSelfTestStarted : kSelfTestFailed;
  }
  err << "korvane: " << message;
  if (start.outcome == SelfTestStart::Outcome::Asleep)
    err << " Give --wake to wake it for the test.";
  err << '\n';
  return statusOf(start.outcome);
}

}  // namespace korvane::cli
