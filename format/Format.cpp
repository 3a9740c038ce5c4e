#include "Format.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace korvane {

namespace {

std::string& separatorStorage() {
  static std::string separator = ".";
  return separator;
}

std::string decimal(std::int64_t v) {
  return std::to_string(v);
}

std::string hex(std::int64_t v) {
  // Negative 32-bit values print as their two's complement, as a 32-bit integer would.
  const std::uint64_t u =
      (v < 0 && v >= INT32_MIN) ? static_cast<std::uint32_t>(v) : static_cast<std::uint64_t>(v);
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u, 16);
  std::string s(buf, end);
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string fixed(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  if (s == "-0.00") s = "0.00";
  const auto dot = s.find('.');
  if (dot != std::string::npos) s.replace(dot, 1, decimalSeparator());
  return s;
}

// A number with a fraction written as an integer: its integer part, held within the 64-bit range
// (infinities at the ends), and 0 for NaN.
std::int64_t integerPart(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (d < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::string asDecimal(const FormatArg& arg) {
  const auto& v = arg.value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return decimal(*i);
  if (const auto* d = std::get_if<double>(&v)) return decimal(integerPart(*d));
  if (const auto* c = std::get_if<char>(&v)) return decimal(static_cast<unsigned char>(*c));
  return std::string(std::get<std::string_view>(v));
}

std::string asHex(const FormatArg& arg) {
  const auto& v = arg.value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return hex(*i);
  if (const auto* c = std::get_if<char>(&v)) return hex(static_cast<unsigned char>(*c));
  return asDecimal(arg);
}

std::string asFixed(const FormatArg& arg) {
  const auto& v = arg.value();
  if (const auto* d = std::get_if<double>(&v)) return fixed(*d);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return fixed(static_cast<double>(*i));
  return asDecimal(arg);
}

std::string asString(const FormatArg& arg) {
  const auto& v = arg.value();
  if (const auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
  if (const auto* c = std::get_if<char>(&v)) return std::string(1, *c);
  if (const auto* d = std::get_if<double>(&v)) return fixed(*d);
  return decimal(std::get<std::int64_t>(v));
}

}  // namespace

void setDecimalSeparator(std::string separator) {
  separatorStorage() = std::move(separator);
}
const std::string& decimalSeparator() {
  return separatorStorage();
}

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  const auto* next = args.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      if (width < 4096) width = width * 10 + static_cast<std::size_t>(pattern[j] - '0');
      ++j;
    }
    if (j >= pattern.size()) {  // a lone % at the end
      out.append(pattern.substr(i));
      break;
    }
    const char directive = pattern[j];
    if (directive == '%' && j == i + 1) {
      out.push_back('%');
      i = j + 1;
      continue;
    }
    std::string field;
    bool known = true;
    const bool haveArg = next != args.end();
    switch (directive) {
      case 'd':
      case 'D':
        if (haveArg) field = asDecimal(*next);
        break;
      case 'x':
      case 'X':
        if (haveArg) field = asHex(*next);
        break;
      case 'f':
      case 'F':
        if (haveArg) field = asFixed(*next);
        break;
      case 's':
      case 'S':
        if (haveArg) field = asString(*next);
        break;
      default:
        known = false;
    }
    if (!known) {
      out.append(pattern.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (haveArg) ++next;
    if (field.size() < width) out.append(width - field.size(), ' ');
    out.append(field);
    i = j + 1;
  }
  return out;
}

}  // namespace korvane
