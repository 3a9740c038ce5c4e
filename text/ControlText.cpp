#include "ControlText.h"

#include <cstdint>

#include "Utf8.h"

namespace korvane {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = decodeUtf8(text, code);
    if (length == 0 || isControl(code)) {
      const unsigned value = length == 0 ? static_cast<std::uint8_t>(text[0]) : code;
      out += "\\x";
      out += kHex[value >> 4];
      out += kHex[value & 0xF];
      text.remove_prefix(length == 0 ? 1 : length);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string escapeJsonControlCharacters(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(json[i]);
    unsigned code = 0;
    if (b == 0x7F) {
      code = 0x7F;
    } else if (b == 0xC2 && i + 1 < json.size() && static_cast<std::uint8_t>(json[i + 1]) >= 0x80 &&
               static_cast<std::uint8_t>(json[i + 1]) <= 0x9F) {
      code = static_cast<std::uint8_t>(json[++i]);
    } else {
      out += json[i];
      continue;
    }
    out += "\\u00";
    out += kLowerHex[code >> 4];
    out += kLowerHex[code & 0xF];
  }
  return out;
}

}  // namespace korvane
