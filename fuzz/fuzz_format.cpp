// The formatting routine: one of the patterns the program formats with, or a pattern made of the
// input, with up to ten arguments whose kinds and values come from the input too.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Format.h"

namespace {

using korvane::FormatArg;

constexpr std::array<const char*, 16> kProgramPatterns = {
    "%2X %29s%d%20s%d%20s%d%10s%d",
    "%28d%38d",
    "%2X %s",
    "%d (Value %d; WarrantyThreshold %d; WorstValue %d)",
    "Cylinders: %d, Heads: %d, Sectors per Track: %d",
    "\rDisc size %f GB",
    "\r\rDisc geometry:\r Cylinders: %d\r Heads: %d\r Sectors per Track: %d",
    "%s %s(%f GB), %dC\r",
    "%s %s(%f GB), %dC",
    "SMART Version %d Rev %d",
    "SMART Enabled on Drive: %d",
    "SMART Enable Command Failed, Drive: %d.",
    "DriverStatus: bDriverError=0x%X, bIDEStatus=0x%X",
    "%x",
    "%d",
    "One of your's HDD have critical temperature - %d C!",
};

std::string callFormat(std::string_view pattern, const std::vector<FormatArg>& a) {
  using korvane::format;
  switch (a.size()) {
    case 0:
      return format(pattern, {});
    case 1:
      return format(pattern, {a[0]});
    case 2:
      return format(pattern, {a[0], a[1]});
    case 3:
      return format(pattern, {a[0], a[1], a[2]});
    case 4:
      return format(pattern, {a[0], a[1], a[2], a[3]});
    case 5:
      return format(pattern, {a[0], a[1], a[2], a[3], a[4]});
    case 6:
      return format(pattern, {a[0], a[1], a[2], a[3], a[4], a[5]});
    case 7:
      return format(pattern, {a[0], a[1], a[2], a[3], a[4], a[5], a[6]});
    case 8:
      return format(pattern, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
    case 9:
      return format(pattern, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]});
    default:
      return format(pattern, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const std::array<std::string, 4> kSeparators = {".", ",", "", "\xD9\xAB"};
  korvane::setDecimalSeparator(kSeparators[in.ConsumeIntegralInRange<std::size_t>(0, 3)]);

  const bool programPattern = in.ConsumeBool();
  std::string pattern =
      programPattern
          ? kProgramPatterns[in.ConsumeIntegralInRange<std::size_t>(0, kProgramPatterns.size() - 1)]
          : in.ConsumeRandomLengthString(256);

  // The strings live here, the arguments only view them.
  std::vector<std::string> strings;
  strings.reserve(10);
  std::vector<FormatArg> args;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 10);
  for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
        args.emplace_back(in.ConsumeIntegral<int>());
        break;
      case 1:
        args.emplace_back(in.ConsumeIntegral<long long>());
        break;
      case 2:
        args.emplace_back(in.ConsumeIntegral<unsigned long>());
        break;
      case 3:  // any bit pattern: infinities, NaNs and subnormals too
        args.emplace_back(std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>()));
        break;
      case 4:
        args.emplace_back(in.ConsumeIntegral<char>());
        break;
      default:
        strings.push_back(in.ConsumeRandomLengthString(64));
        args.emplace_back(std::string_view(strings.back()));
        break;
    }
  }
  const std::string out = callFormat(pattern, args);
  // Text without a directive comes out as it went in.
  if (pattern.find('%') == std::string::npos && out != pattern) __builtin_trap();
  return 0;
}
