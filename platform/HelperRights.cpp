#include "HelperRights.h"

#include <sys/capability.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "SystemError.h"

namespace korvane::platform {

namespace {

struct CapFree {
  void operator()(void* p) const { cap_free(p); }
};
using Capabilities = std::unique_ptr<std::remove_pointer_t<cap_t>, CapFree>;

// What the helper needs: raw ATA commands, NVMe admin commands, opening the device nodes.
constexpr std::array<std::pair<cap_value_t, const char*>, 3> kNeeded = {{
    {CAP_SYS_RAWIO, "cap_sys_rawio"},
    {CAP_SYS_ADMIN, "cap_sys_admin"},
    {CAP_DAC_READ_SEARCH, "cap_dac_read_search"},
}};

bool has(cap_t capabilities, cap_value_t value) {
  cap_flag_value_t permitted = CAP_CLEAR;
  cap_flag_value_t effective = CAP_CLEAR;
  return cap_get_flag(capabilities, value, CAP_PERMITTED, &permitted) == 0 &&
         cap_get_flag(capabilities, value, CAP_EFFECTIVE, &effective) == 0 &&
         permitted == CAP_SET && effective == CAP_SET;
}

std::string text(cap_t capabilities) {
  char* written = cap_to_text(capabilities, nullptr);
  if (!written) return {};
  std::string result = written;
  cap_free(written);
  return result;
}

std::string describe(cap_t capabilities) {
  std::string lacking;
  std::size_t missing = 0;
  for (const auto& [value, name] : kNeeded) {
    if (has(capabilities, value)) continue;
    if (missing++ > 0) lacking += ", ";
    lacking += name;
  }
  const std::string written = text(capabilities);
  if (missing == 0) return "has its capabilities (" + written + ")";
  if (written == "=") return "has no capabilities: only what any user may read is shown";
  return "lacks " + lacking + " (has " + written + ")";
}

}  // namespace

std::string describeHelperCapabilities(const std::string& capabilities) {
  const Capabilities parsed(cap_from_text(capabilities.c_str()));
  if (!parsed) return "capabilities not understood: " + capabilities;
  return describe(parsed.get());
}

std::string describeHelperRights(const std::filesystem::path& helper) {
  const std::string name = helper.empty() ? std::string("korvane-smart-helper") : helper.string();
  std::error_code ec;
  if (helper.empty() || !std::filesystem::exists(helper, ec)) return name + " is missing";
  errno = 0;
  const Capabilities capabilities(cap_get_file(helper.c_str()));
  if (!capabilities) {
    const int error = errno;
    // No capability attribute at all.
    if (error == ENODATA || error == 0)
      return name + " has no capabilities: only what any user may read is shown";
    return name + ": its capabilities could not be read (" + systemErrorMessage(error) + ")";
  }
  return name + " " + describe(capabilities.get());
}

}  // namespace korvane::platform
