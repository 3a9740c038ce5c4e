// The alarm temperatures in the options file: the critical temperature in [Main] (`WarnTemp`)
// and the user's own value for some drives in [DriveLimits], one line per drive named by the
// drive's identity (DriveIdentity.h), never by its device number:
//
//   [DriveLimits]
//   nvme:Samsung%20SSD%20980%20PRO%201TB:S5GXNF0R100001=75
//   ata:ST4000DM004-2CV104:ZFN0ABCD:naa.5000c500a1b2c3d4=50
//   ata:USB%20DISK::port.pci-0000%3A00%3A14.0-usb-0%3A2%3A1.0=48
//
// The name is the kind, the model and the serial number joined by ':', each with every byte but
// letters, digits, '.', '_' and '-' written as %XX, so no drive string can break the file's lines
// or another drive's name. A drive told apart by its World Wide Name has that name as a fourth
// field; one told apart by its port (it reports neither a World Wide Name nor a serial number)
// has "port." and the port, written the same way. A drive keyed by its model and serial number
// has the three fields alone, as every drive had before the fourth existed, so no older name can
// be read as a newer one's drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DriveIdentity.h"
#include "OptionTable.h"
#include "SettingsFile.h"

namespace korvane::settings {

std::string driveKey(const DriveIdentity& identity);
// The identity a name stands for; nothing for a name this program did not write (driveKey of the
// identity is the name itself, byte for byte).
std::optional<DriveIdentity> parseDriveKey(std::string_view key);

// The user's own value for the drive: kept by its identity, or still by its former name (kind,
// model and serial: formerIdentity) from before World Wide Names and ports told drives apart.
std::optional<int> findDriveLimit(const std::map<DriveIdentity, int>& perDrive,
                                  const DriveIdentity& drive);
// Each drive of `drives` without a value kept by its identity takes the one kept by its former
// name, unless that name is another drive of `drives` itself; the former names so taken are then
// dropped (two identical bridges both take their shared one). True when anything moved.
bool adoptFormerNames(std::map<DriveIdentity, int>& perDrive,
                      const std::vector<DriveIdentity>& drives);

// The critical temperature (kCriticalTemperature) and each drive's own value (kDriveLimits: a
// value outside its bounds or a name that is not a drive's is skipped).
LimitSettings readLimitSettings(const SettingsStorage& file);
// Replaces the [DriveLimits] section with `perDrive` (WarnTemp is the options' to write).
void writeDriveLimits(SettingsStorage& file, const std::map<DriveIdentity, int>& perDrive);

}  // namespace korvane::settings
