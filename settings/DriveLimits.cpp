/*
 * Turns a drive's identity into the name of its [DriveLimits] line and back, and reads and writes
 * that section through SettingsStorage. Each field is percent-encoded, so ':' can only stand
 * between fields, and a name is accepted only when encoding the parsed identity gives the same
 * bytes again. findDriveLimit and adoptFormerNames let a value kept under a former three-field
 * name still reach its drive. writeDriveLimits writes the whole map and removes every line of the
 * section that is not in it.
 */
#include "DriveLimits.h"

#include <algorithm>
#include <vector>

namespace korvane::settings {

namespace {

// '%' is not kept as itself, so in an encoded field it only ever starts an escape, and ':' is not
// kept either, so it only ever separates fields.
bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Any byte keptAsIs refuses becomes '%' and two upper-case hex digits of its unsigned value: a
// space gives "%20" and ':' gives "%3A".
std::string encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keptAsIs(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // only the upper-case digits this program writes
}

// Undoes encoded and gives nothing for text encoded could not have written, such as a bare byte
// keptAsIs refuses or a '%' without two upper-case hex digits after it.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (!keptAsIs(static_cast<unsigned char>(text[i]))) return std::nullopt;
      out += text[i];
      continue;
    }
    // Two characters must follow the '%': for "%4" at the end, i + 2 equals the size and the text
    // is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

constexpr std::string_view kPortPrefix = "port.";

}  // namespace

// The name always has three fields, and has a fourth only for the basis identityBasis picks.
std::string driveKey(const DriveIdentity& identity) {
  std::string key =
      encoded(identity.kind) + ':' + encoded(identity.model) + ':' + encoded(identity.serial);
  switch (identityBasis(identity)) {
    case IdentityBasis::WorldWideName:
      key += ':' + encoded(identity.wwn);
      break;
    case IdentityBasis::Port:
      key += ':' + std::string(kPortPrefix) + encoded(identity.port);
      break;
    case IdentityBasis::ModelAndSerial:
      break;
  }
  return key;
}

std::optional<DriveIdentity> parseDriveKey(std::string_view key) {
  std::vector<std::string_view> fields;
  // Splits at every ':' and keeps empty fields: "ata::X" gives "ata", "" and "X". An empty key
  // gives one empty field, which the count check then refuses.
  for (std::size_t start = 0;;) {
    const std::size_t end = key.find(':', start);
    fields.push_back(key.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
  auto kind = decoded(fields[0]);
  auto model = decoded(fields[1]);
  auto serial = decoded(fields[2]);
  if (!kind || !model || !serial || (*kind != "ata" && *kind != "nvme")) return std::nullopt;
  DriveIdentity identity{std::move(*kind), std::move(*model), std::move(*serial)};
  if (fields.size() == 4) {
    const std::string_view fourth = fields[3];
    // A port field always carries the "port." prefix, so it is tested first. Anything else must
    // pass isWorldWideName and is kept as written, without decoding.
    if (fourth.starts_with(kPortPrefix)) {
      auto port = decoded(fourth.substr(kPortPrefix.size()));
      if (!port) return std::nullopt;
      identity.port = std::move(*port);
    } else if (isWorldWideName(fourth)) {
      identity.wwn = std::string(fourth);
    } else {
      return std::nullopt;
    }
  }
  // Only the name driveKey gives the identity: one field per basis, each written one way.
  if (!isIdentifiable(identity) || driveKey(identity) != key) return std::nullopt;
  return identity;
}

std::optional<int> findDriveLimit(const std::map<DriveIdentity, int>& perDrive,
                                  const DriveIdentity& drive) {
  // The current identity is looked up first, so a value under it wins over one still kept under
  // the former name.
  auto found = perDrive.find(drive);
  if (found == perDrive.end())
    if (const auto former = formerIdentity(drive)) found = perDrive.find(*former);
  if (found == perDrive.end()) return std::nullopt;
  return found->second;
}

bool adoptFormerNames(std::map<DriveIdentity, int>& perDrive,
                      const std::vector<DriveIdentity>& drives) {
  std::vector<DriveIdentity> taken;
  for (const DriveIdentity& drive : drives) {
    const auto former = formerIdentity(drive);
    // Drives with no former name are skipped, and so are drives that already have a value of their
    // own.
    if (!former || perDrive.contains(drive)) continue;
    // A former name that is another drive's own identity stays that drive's.
    if (std::find(drives.begin(), drives.end(), *former) != drives.end()) continue;
    const auto value = perDrive.find(*former);
    if (value == perDrive.end()) continue;
    perDrive.emplace(drive, value->second);
    taken.push_back(*former);
  }
  // Former names are erased only after the loop, so two drives that share one former name both
  // find its value.
  for (const DriveIdentity& former : taken) perDrive.erase(former);
  return !taken.empty();
}

// A bad line is skipped, not clamped: an unparsable name, a non-decimal value or one outside
// kDriveLimits' bounds leaves that drive without a value.
LimitSettings readLimitSettings(const SettingsStorage& file) {
  LimitSettings settings;
  settings.criticalTemperature = file.read(kCriticalTemperature);
  for (const std::string& name : file.names(kDriveLimits.section)) {
    const auto identity = parseDriveKey(name);
    const auto value = file.value(kDriveLimits.section, name);
    const auto celsius = value ? parseDecimal(*value) : std::nullopt;
    if (!identity || !celsius || !kDriveLimits.accepts(*celsius)) continue;
    settings.perDrive[*identity] = *celsius;
  }
  return settings;
}

// Writes every entry first and then removes each name in the section that was not just written, so
// drives that are no longer in the map lose their lines.
void writeDriveLimits(SettingsStorage& file, const std::map<DriveIdentity, int>& perDrive) {
  std::vector<std::string> keep;
  for (const auto& [identity, celsius] : perDrive) {
    const std::string name = driveKey(identity);
    file.writeInteger(kDriveLimits.section, name, celsius);
    keep.push_back(name);
  }
  for (const std::string& name : file.names(kDriveLimits.section))
    if (std::find(keep.begin(), keep.end(), name) == keep.end())
      file.remove(kDriveLimits.section, name);
}

}  // namespace korvane::settings
