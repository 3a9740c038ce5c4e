// What the About box says of the helper's rights: from its file capabilities as libcap reads them.
#include <gtest/gtest.h>

#include <fstream>

#include "HelperRights.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

TEST(HelperRights, NamesWhatTheHelperHasAndLacks) {
  struct Case {
    const char* capabilities;
    const char* said;
  };
  const Case cases[] = {
      {"cap_dac_read_search,cap_sys_rawio,cap_sys_admin=ep",
       "has its capabilities (cap_dac_read_search,cap_sys_rawio,cap_sys_admin=ep)"},
      // Permitted but not effective is not enough: the helper does not raise them itself.
      {"cap_dac_read_search,cap_sys_rawio,cap_sys_admin=p",
       "lacks cap_sys_rawio, cap_sys_admin, cap_dac_read_search (has "},
      {"cap_sys_rawio,cap_dac_read_search=ep", "lacks cap_sys_admin (has "},
      {"=", "has no capabilities: only what any user may read is shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    EXPECT_EQ(describeHelperCapabilities(c.capabilities).rfind(c.said, 0), 0u)
        << describeHelperCapabilities(c.capabilities);
  }
}

TEST(HelperRights, AFileWithoutCapabilitiesAndAMissingHelperAreNamed) {
  test::TempDir dir;
  const auto helper = dir.path() / "korvane-smart-helper";
  EXPECT_EQ(describeHelperRights(helper), helper.string() + " is missing");
  EXPECT_EQ(describeHelperRights({}), "korvane-smart-helper is missing");
  std::ofstream(helper) << "#!/bin/sh\n";
  EXPECT_EQ(describeHelperRights(helper),
            helper.string() + " has no capabilities: only what any user may read is shown");
}

}  // namespace
}  // namespace korvane::platform
