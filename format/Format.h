// The one formatting routine for every message, report line, label and tooltip.
//   %d  signed decimal            %x %X  upper-case hexadecimal, no leading zeros
//   %f  fixed point, two decimals, the user's decimal separator
//   %s  a string, or a single character      %%  a percent sign
// A width (as in %2X or %29s) right-aligns the field in that many columns, padding with spaces
// on the left and never cutting. A directive without a matching argument writes nothing; an
// unknown directive is written as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace korvane {

class FormatArg {
 public:
  FormatArg(int v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(char c) : value_(c) {}
  FormatArg(std::string_view s) : value_(s) {}
  FormatArg(const std::string& s) : value_(std::string_view(s)) {}
  FormatArg(const char* s) : value_(std::string_view(s)) {}

  const std::variant<std::int64_t, double, char, std::string_view>& value() const { return value_; }

 private:
  std::variant<std::int64_t, double, char, std::string_view> value_;
};

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args);

// The decimal separator %f writes; set once at start-up from the user's locale. Default ".".
void setDecimalSeparator(std::string separator);
const std::string& decimalSeparator();

}  // namespace korvane
