// Whether the privileged helper (korvane-smart-helper) has the rights it needs, for the About
// box's bug-report details: it reads the file capabilities the package's install script sets
// (libcap's cap_get_file), never runs the helper.
#pragma once

#include <filesystem>
#include <string>

namespace korvane::platform {

// One line about the helper at `helper`: that it has its capabilities (naming them), which of
// them it lacks, that it has none, or that it is missing.
std::string describeHelperRights(const std::filesystem::path& helper);

// The same for capabilities written as text (cap_to_text's form, "cap_sys_rawio+ep"); what the
// helper needs is cap_sys_rawio, cap_sys_admin and cap_dac_read_search, permitted and effective.
std::string describeHelperCapabilities(const std::string& capabilities);

}  // namespace korvane::platform
