// The alarm temperatures in the options file: the critical temperature in [Main] (`WarnTemp`)
// and the user's own value for some drives in [DriveLimits], one line per drive named by the
// drive's identity, never by its device number:
//
//   [DriveLimits]
//   nvme:Samsung%20SSD%20980%20PRO%201TB:S5GXNF0R100001=75
//
// The name is the kind, the model and the serial number joined by ':', each with every byte but
// letters, digits, '.', '_' and '-' written as %XX, so no drive string can break the file's lines
// or another drive's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DriveIdentity.h"
#include "OptionTable.h"
#include "SettingsFile.h"

namespace korvane::settings {

std::string driveKey(const DriveIdentity& identity);
// The identity a name stands for; nothing for a name this program did not write.
std::optional<DriveIdentity> parseDriveKey(std::string_view key);

// The critical temperature (kCriticalTemperature) and each drive's own value (kDriveLimits: a
// value outside its bounds or a name that is not a drive's is skipped).
LimitSettings readLimitSettings(const SettingsFile& file);
// Replaces the [DriveLimits] section with `perDrive` (WarnTemp is the options' to write).
void writeDriveLimits(SettingsFile& file, const std::map<DriveIdentity, int>& perDrive);

}  // namespace korvane::settings
