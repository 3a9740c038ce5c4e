// What a drive is, independent of where it sits among the devices. The temperature history, the
// per-drive settings and the health notices are keyed by it, never by a device number, which
// changes between boots.
//
// A drive is told from another by the first of these it has:
//   1. its World Wide Name (ATA IDENTIFY words 108-111; an NVMe namespace's NGUID or EUI-64),
//      which no two drives share, whatever their model and serial number say;
//   2. its model and serial number (the model alone when it reports no serial number and its
//      port is not known);
//   3. its model and the port it is plugged in, for a drive that reports neither a World Wide
//      Name nor a serial number: two identical USB bridges differ only there.
// Drives kept before the first and third existed were keyed by kind, model and serial alone;
// formerIdentity gives that key, under which their history and settings are found again.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace korvane {

enum class IdentityBasis { WorldWideName, ModelAndSerial, Port };

struct DriveIdentity {
  DriveIdentity() = default;
  DriveIdentity(std::string kind, std::string model, std::string serial, std::string wwn = {},
                std::string port = {})
      : kind(std::move(kind)),
        model(std::move(model)),
        serial(std::move(serial)),
        wwn(std::move(wwn)),
        port(std::move(port)) {}

  std::string kind;    // "ata" or "nvme"
  std::string model;   // trimmed
  std::string serial;  // trimmed
  // As Linux names it in the device's `wwid`: "naa." and 16 hex digits (ATA), "eui." and 16
  // (EUI-64) or 32 (NGUID) hex digits, lower case; empty when the drive reports none.
  std::string wwn;
  // A name of the port that stays the same between boots, for a drive told apart by it (see
  // identityBasis); empty otherwise.
  std::string port;
};

// What tells the drive apart: its World Wide Name when it has one, else its port when it has no
// serial number and the port is known, else its model and serial number.
inline IdentityBasis identityBasis(const DriveIdentity& identity) {
  if (!identity.wwn.empty()) return IdentityBasis::WorldWideName;
  if (identity.serial.empty() && !identity.port.empty()) return IdentityBasis::Port;
  return IdentityBasis::ModelAndSerial;
}

namespace detail {

// The fields that make the drive what it is, by its basis; the others are what it is called.
inline auto identityKey(const DriveIdentity& identity) {
  const IdentityBasis basis = identityBasis(identity);
  const std::string_view second =
      basis == IdentityBasis::WorldWideName ? identity.wwn : identity.model;
  std::string_view third;
  if (basis == IdentityBasis::ModelAndSerial) third = identity.serial;
  if (basis == IdentityBasis::Port) third = identity.port;
  return std::make_tuple(std::string_view(identity.kind), static_cast<int>(basis), second, third);
}

}  // namespace detail

// Two identities with the same World Wide Name are the same drive, whatever model or serial
// number either carries; without one, the model and serial number (or port) decide.
inline bool operator==(const DriveIdentity& a, const DriveIdentity& b) {
  return detail::identityKey(a) == detail::identityKey(b);
}
inline std::weak_ordering operator<=>(const DriveIdentity& a, const DriveIdentity& b) {
  return detail::identityKey(a) <=> detail::identityKey(b);
}

// A drive that reports neither a World Wide Name nor a model nor a serial number cannot be told
// from another of its kind.
inline bool isIdentifiable(const DriveIdentity& identity) {
  return !identity.wwn.empty() || !identity.model.empty() || !identity.serial.empty();
}

// The key the drive was kept by before World Wide Names and ports told drives apart: kind, model
// and serial number. Nothing when that is its key still, or when it would tell nothing apart.
inline std::optional<DriveIdentity> formerIdentity(const DriveIdentity& identity) {
  if (identityBasis(identity) == IdentityBasis::ModelAndSerial) return std::nullopt;
  DriveIdentity former{identity.kind, identity.model, identity.serial};
  if (!isIdentifiable(former)) return std::nullopt;
  return former;
}

// What tells the drive apart from another of its model, for people: its serial number, else its
// port for a drive told apart by it, else its World Wide Name; empty when there is nothing.
inline const std::string& distinguishingName(const DriveIdentity& identity) {
  if (!identity.serial.empty()) return identity.serial;
  if (identityBasis(identity) == IdentityBasis::Port) return identity.port;
  return identity.wwn;
}

// Whether `text` is a World Wide Name as DriveIdentity::wwn holds one: "naa.5" and 15, or "eui."
// and 16 or 32 lower-case hex digits, the identifier neither all zeros nor all ones (what a drive
// or bridge without one reports).
inline bool isWorldWideName(std::string_view text) {
  std::string_view identifier;
  if (text.starts_with("naa.5") && text.size() == 4 + 16) identifier = text.substr(5);
  if (text.starts_with("eui.") && (text.size() == 4 + 16 || text.size() == 4 + 32))
    identifier = text.substr(4);
  if (identifier.empty()) return false;
  bool allZero = true, allOne = true;
  for (const char c : identifier) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    allZero = allZero && c == '0';
    allOne = allOne && c == 'f';
  }
  return !allZero && !allOne;
}

}  // namespace korvane
