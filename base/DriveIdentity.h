// What a drive is, independent of where it is plugged in: its kind, model and serial number. The
// temperature history and the per-drive settings are keyed by it, never by a device number,
// which changes between boots.
#pragma once

#include <compare>
#include <string>

namespace korvane {

struct DriveIdentity {
  std::string kind;    // "ata" or "nvme"
  std::string model;   // trimmed
  std::string serial;  // trimmed
  friend auto operator<=>(const DriveIdentity&, const DriveIdentity&) = default;
};

// A drive with neither model nor serial cannot be told from another of its kind.
inline bool isIdentifiable(const DriveIdentity& identity) {
  return !identity.model.empty() || !identity.serial.empty();
}

}  // namespace korvane
