#include "DriveLimits.h"

#include <algorithm>
#include <vector>

namespace korvane::settings {

namespace {

bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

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

std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (!keptAsIs(static_cast<unsigned char>(text[i]))) return std::nullopt;
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::string driveKey(const DriveIdentity& identity) {
  return encoded(identity.kind) + ':' + encoded(identity.model) + ':' + encoded(identity.serial);
}

std::optional<DriveIdentity> parseDriveKey(std::string_view key) {
  const std::size_t first = key.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = key.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto kind = decoded(key.substr(0, first));
  auto model = decoded(key.substr(first + 1, second - first - 1));
  auto serial = decoded(key.substr(second + 1));
  if (!kind || !model || !serial || (*kind != "ata" && *kind != "nvme")) return std::nullopt;
  DriveIdentity identity{std::move(*kind), std::move(*model), std::move(*serial)};
  if (!isIdentifiable(identity)) return std::nullopt;
  return identity;
}

LimitSettings readLimitSettings(const SettingsFile& file) {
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

void writeDriveLimits(SettingsFile& file, const std::map<DriveIdentity, int>& perDrive) {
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
