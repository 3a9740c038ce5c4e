// Numbers and SCSI addresses as sysfs writes them, read strictly: the whole text, decimal, no
// sign, no blank; anything else is not one.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace korvane::smart {

template <typename T>
bool parseDecimal(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// "host:channel:target:lun", four decimal numbers.
inline std::optional<std::array<std::uint64_t, 4>> parseScsiAddress(std::string_view text) {
  std::array<std::uint64_t, 4> address{};
  for (std::size_t i = 0; i < address.size(); ++i) {
    const std::size_t colon = text.find(':');
    const bool last = i + 1 == address.size();
    if (last != (colon == std::string_view::npos)) return std::nullopt;
    if (!parseDecimal(text.substr(0, colon), address[i])) return std::nullopt;
    if (!last) text.remove_prefix(colon + 1);
  }
  return address;
}

}  // namespace korvane::smart
