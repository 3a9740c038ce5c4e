#include "MountTable.h"

#include <charconv>

namespace korvane::volumes {

namespace {

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool parseUnsigned(std::string_view text, unsigned& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool parseDevice(std::string_view text, unsigned& major, unsigned& minor) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && parseUnsigned(text.substr(0, colon), major) &&
         parseUnsigned(text.substr(colon + 1), minor);
}

// Commas inside option values are escaped, so the list splits before decoding.
std::vector<std::string> decodeOptions(std::string_view field) {
  std::vector<std::string> options;
  for (std::string_view option : split(field, ',')) options.push_back(decodeMountField(option));
  return options;
}

// The option `name` of one list: the whole option text, or nullptr.
const std::string* findOption(const std::vector<std::string>& options, std::string_view name) {
  for (const std::string& option : options) {
    if (std::string_view(option).substr(0, option.find('=')) == name) return &option;
  }
  return nullptr;
}

}  // namespace

std::string decodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && isOctal(field[i + 1]) &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  for (std::string_view line : split(text, '\n')) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    const std::vector<std::string_view> fields = split(line, ' ');
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 3 >= fields.size()) continue;
    MountEntry entry;
    if (!parseUnsigned(fields[0], entry.id) || !parseUnsigned(fields[1], entry.parentId) ||
        !parseDevice(fields[2], entry.major, entry.minor))
      continue;
    entry.root = decodeMountField(fields[3]);
    entry.mountPoint = decodeMountField(fields[4]);
    entry.mountOptions = decodeOptions(fields[5]);
    entry.fsType = decodeMountField(fields[separator + 1]);
    entry.source = decodeMountField(fields[separator + 2]);
    entry.superOptions = decodeOptions(fields[separator + 3]);
    if (entry.mountPoint.empty() || entry.fsType.empty()) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool hasMountOption(const MountEntry& entry, std::string_view name) {
  return findOption(entry.mountOptions, name) || findOption(entry.superOptions, name);
}

std::optional<std::string> mountOptionValue(const MountEntry& entry, std::string_view name) {
  for (const auto* options : {&entry.mountOptions, &entry.superOptions}) {
    const std::string* option = findOption(*options, name);
    if (option && option->size() > name.size()) return option->substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace korvane::volumes
