// The verdict on a drive's health: good, warning, failing or unknown, with its reasons as plain
// sentences carrying the figures. Judged from what one scan read of the drive; nothing is kept
// between scans here (HealthNotices decides what is news).
//
// ATA, failing: the drive's own self-check (SMART RETURN STATUS) failed; or a pre-fail attribute
// (flag bit 0) whose valid current value (1-253) is at or below its valid threshold (1-253).
// ATA, warning: reallocated sectors (5), sectors waiting to be remapped (197) or offline
// uncorrectable sectors (198) above zero; a pre-fail attribute whose worst value reached its
// threshold in the past; an old-age attribute at or below its threshold now. A raw count that
// cannot be a count of sectors (all ones in 32 or 48 bits, more than the disk has) is ignored. An
// old-age attribute whose worst value reached its threshold only in the past (a disk that once ran
// hot) is named as a reason but leaves the verdict good.
// ATA and NVMe, failing: the last self-test that ran to its end failed (one aborted by the host
// or interrupted neither fails the drive nor hides an earlier failure), as a self-test log that
// could be believed says.
// NVMe, failing: any critical-warning bit; available spare below a threshold of 1-100.
// NVMe, warning: percentage used 90 or more; media and data integrity errors above zero; available
// spare at its threshold.
// Unknown: no SMART data was read (a disk asleep since the program started, SMART off, a read
// that failed).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Scan.h"
#include "SelfCheck.h"
#include "Verdict.h"

namespace korvane {

// The damage counts whose growth is news to the user, by what they count: "5" reallocated
// sectors, "197" sectors waiting to be remapped, "198" offline uncorrectable sectors (ATA, raw
// counts that can be believed), "media" media and data integrity errors (NVMe), "self-test" the
// self-tests that failed since the last one that passed (ATA and NVMe, where the log was read).
inline constexpr std::string_view kSelfTestFailures = "self-test";
using DamageCounts = std::map<std::string, std::uint64_t>;

struct Assessment {
  Verdict verdict = Verdict::Unknown;
  // ATA disks: the drive's own self-check when it answered; NVMe drives: Unknown.
  smart::SelfCheck selfCheck = smart::SelfCheck::Unknown;
  // The reasons, the gravest first: "The drive's own self-check says it is failing", "12 sectors
  // wait to be remapped (attribute C5)". Empty for a good drive with nothing to say.
  std::vector<std::string> reasons;
  DamageCounts damage;
};

Assessment assessDrive(const DeviceRecord& device);
Assessment assessDrive(const decode::NvmeDrive& drive);
// With its logs: a last self-test that failed makes it failing.
Assessment assessDrive(const NvmeRecord& drive);

// "Health: Good (self-check passed)", "Health: Warning: 12 sectors wait to be remapped (attribute
// C5); ...": the report's line for a drive, every reason on it.
std::string healthReportLine(const Assessment& assessment);

}  // namespace korvane
