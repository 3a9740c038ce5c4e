// `korvane --self-test`: on emulated drives, every exit status with its message, the names a
// drive goes by, and the arguments it does not understand.
#include <gtest/gtest.h>

#include <sstream>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "NvmeSelfTest.h"
#include "SelfTestCommand.h"
#include "SelfTestDrives.h"
#include "TempDir.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

Outcome run(const Args& args, const fs::path& drives) {
  smart::EmulatedDriver driver(drives);
  smart::EmulatedNvmeDriver nvme(drives);
  std::ostringstream out, err;
  const auto status = runCommandLine(args, driver, &nvme, nullptr, out, err);
  return {status, out.str(), err.str()};
}

// sda offers every test and keeps one running until it is aborted; sdb offers no conveyance
// test; sdc is asleep; sdd may not be tested by this caller; sde does not answer; nvme0 takes
// Device Self-test.
class SelfTestDrives {
 public:
  SelfTestDrives() {
    const fs::path& dir = scratch_.path();
    test::writeSelfTestingDisk(dir, 0);
    test::writeText(dir / "0" / "self-test-runs");
    test::writeSelfTestingDisk(dir, 1, test::kOffersShortAndExtended);
    test::writeSelfTestingDisk(dir, 2);
    test::writeText(dir / "2" / "standby");
    test::writeSelfTestingDisk(dir, 3);
    test::writeText(dir / "3" / "not-permitted");
    test::writeSelfTestingDisk(dir, 4);
    test::writeText(dir / "4" / "fails-with", "EIO");
    test::writeSelfTestingNvme(dir, "nvme0");
  }
  const fs::path& path() const { return scratch_.path(); }

 private:
  test::TempDir scratch_;
};

TEST(SelfTestCommand, StatusesAndMessages) {
  const std::string kUsage = "\nUsage: korvane";
  struct Case {
    const char* shows;
    Args before;  // run first, each started
    Args args;
    int status;
    std::string out;        // exactly
    std::string errStarts;  // the start of standard error
  };
  const Case cases[] = {
      {"a short test on a disk",
       {},
       {"--self-test", "short", "sdb"},
       0,
       "Short self-test started on sdb; the drive estimates about 2 minutes.\n",
       ""},
      {"a disk named by its device file",
       {},
       {"--self-test", "extended", "/dev/sdb"},
       0,
       "Extended self-test started on sdb; the drive estimates about 1 hour 30 minutes.\n",
       ""},
      {"conveyance on a disk whose test keeps running",
       {},
       {"--self-test", "conveyance", "sda"},
       0,
       "Conveyance self-test started on sda; the drive estimates about 5 minutes.\n",
       ""},
      {"and its abort",
       {"--self-test", "conveyance", "sda"},
       {"--self-test", "abort", "sda"},
       0,
       "The self-test running on sda was aborted.\n",
       ""},
      {"an abort with none running: not offered",
       {},
       {"--self-test", "abort", "sdb"},
       5,
       "",
       "korvane: No self-test is running on sdb.\n"},
      {"a test the disk does not offer",
       {},
       {"--self-test", "conveyance", "sdb"},
       5,
       "",
       "korvane: sdb does not offer the conveyance self-test.\n"},
      {"not permitted",
       {},
       {"--self-test", "short", "sdd"},
       3,
       "",
       "korvane: Starting or aborting a self-test needs root or an active local session.\n"},
      {"asleep: not woken, and told how",
       {},
       {"--self-test", "short", "sdc"},
       4,
       "",
       "korvane: sdc is asleep (standby), so it was not woken for a self-test. Give --wake to "
       "wake it for the test.\n"},
      {"asleep, with --wake after the drive",
       {},
       {"--self-test", "short", "sdc", "--wake"},
       0,
       "Short self-test started on sdc; the drive estimates about 2 minutes.\n",
       ""},
      {"asleep, with --wake first",
       {},
       {"--wake", "--self-test", "short", "sdc"},
       0,
       "Short self-test started on sdc; the drive estimates about 2 minutes.\n",
       ""},
      {"a disk that fails when woken",
       {},
       {"--wake", "--self-test", "short", "sde"},
       1,
       "",
       "korvane: sde: SMART READ DATA failed: "},
      {"an unknown drive",
       {},
       {"--self-test", "short", "sdq"},
       6,
       "",
       "korvane: There is no disk named sdq.\n"},
      {"an NVMe drive",
       {},
       {"--self-test", "short", "nvme0"},
       0,
       "Short self-test started on nvme0; it should end within 2 minutes.\n",
       ""},
      {"an NVMe drive by its device file",
       {},
       {"--self-test", "extended", "/dev/nvme0"},
       0,
       "Extended self-test started on nvme0; the drive estimates about 30 minutes.\n",
       ""},
      {"no conveyance test on NVMe",
       {},
       {"--self-test", "conveyance", "nvme0"},
       5,
       "",
       "korvane: nvme0: NVMe drives have no conveyance self-test.\n"},
      // Not understood: what was not, the usage, status 2, nothing sent.
      {"a test of another name",
       {},
       {"--self-test", "long", "sda"},
       2,
       "",
       "korvane: unknown self-test 'long' (short, extended, conveyance or abort)" + kUsage},
      {"no test",
       {},
       {"--self-test"},
       2,
       "",
       "korvane: --self-test needs a test (short, extended, conveyance or abort) and a drive" +
           kUsage},
      {"no drive",
       {},
       {"--self-test", "short"},
       2,
       "",
       "korvane: --self-test short needs a drive (sda, /dev/sda, nvme0...)" + kUsage},
      {"an option for a drive",
       {},
       {"--self-test", "short", "--wake"},
       2,
       "",
       "korvane: --self-test short needs a drive"},
      {"one drive at a time",
       {},
       {"--self-test", "short", "sda", "sdb"},
       2,
       "",
       "korvane: unexpected argument 'sdb'" + kUsage},
      {"--wake twice",
       {},
       {"--wake", "--self-test", "short", "sda", "--wake"},
       2,
       "",
       "korvane: --wake is given twice" + kUsage},
      {"another mode",
       {},
       {"--json", "-", "--self-test", "short", "sda"},
       2,
       "",
       "korvane: '--json' does not go with --self-test" + kUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    SelfTestDrives drives;
    if (!c.before.empty()) {
      ASSERT_EQ(run(c.before, drives.path()).status, 0);
    }
    const Outcome r = run(c.args, drives.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with(c.errStarts)) << r.err;
    if (c.errStarts.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // Only a start that was taken wrote a self-test log.
    if (c.status != 0 && c.before.empty()) {
      for (const char* device : {"0", "1", "2", "3", "4"})
        EXPECT_FALSE(fs::exists(drives.path() / device / "self-test-log.bin")) << device;
      smart::EmulatedNvmeDriver nvme(drives.path());
      const auto log = decode::decodeNvmeSelfTestLog(nvme.selfTestLog("nvme0").bytes);
      EXPECT_TRUE(log.results.empty() && !log.running());
    }
  }
}

}  // namespace
}  // namespace korvane::cli
