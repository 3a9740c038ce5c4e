#include <gtest/gtest.h>

#include <limits>

#include "Format.h"

namespace korvane {
namespace {

struct Case {
  const char* pattern;
  std::initializer_list<FormatArg> args;
  const char* expected;
};

TEST(format, Directives) {
  const Case cases[] = {
      {"SMART Version %d Rev %d", {1, 2}, "SMART Version 1 Rev 2"},
      {"%d", {-5}, "-5"},
      {"%x", {0xABCD}, "ABCD"},
      {"%X", {0x0F}, "F"},
      {"%x", {0}, "0"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%2X", {1}, " 1"},
      {"%2X", {0xC2}, "C2"},
      {"%2X", {0x1C2}, "1C2"},  // never cut
      {"%f", {1.0}, "1.00"},
      {"%f", {128.0}, "128.00"},
      {"%f", {0.005}, "0.01"},
      {"%f", {2.0 / 3}, "0.67"},
      {"%s|%s", {"abc", 'x'}, "abc|x"},
      {"%5s", {"ab"}, "   ab"},
      {"%20s%d", {' ', 7}, "                    7"},
      {"100%%", {}, "100%"},
      {"%q", {1}, "%q"},     // unknown directive stands as written
      {"%d %d", {1}, "1 "},  // missing argument writes nothing
      {"end %", {}, "end %"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(format, FractionalNumberAsInteger) {
  EXPECT_EQ(format("%d|%d", {-2.75, 255.9}), "-2|255");
  // Values no integer holds stay defined: the ends of the 64-bit range, and 0 for NaN.
  EXPECT_EQ(format("%d", {std::numeric_limits<double>::quiet_NaN()}), "0");
  EXPECT_EQ(format("%d", {std::numeric_limits<double>::infinity()}), "9223372036854775807");
  EXPECT_EQ(format("%d", {-1e300}), "-9223372036854775808");
}

TEST(format, CarriageReturnPatternsAndLocaleSeparator) {
  EXPECT_EQ(format("%s %s(%f GB), %dC\r", {"", "DISK", 1.5, 38}), " DISK(1.50 GB), 38C\r");
  setDecimalSeparator(",");
  EXPECT_EQ(format("\rDisc size %f GB", {1.0}), "\rDisc size 1,00 GB");
  setDecimalSeparator(".");
}

TEST(format, AttributeReportLine) {
  // id, name, value, ' ', threshold, ' ', worst, ' ', raw
  const std::string line = format("%2X %29s%d%20s%d%20s%d%10s%d",
                                  {1, "Raw Read Error Rate", 100, ' ', 6, ' ', 253, ' ', 513});
  EXPECT_EQ(line, " 1           Raw Read Error Rate100" + std::string(20, ' ') + "6" +
                      std::string(20, ' ') + "253" + std::string(10, ' ') + "513");
  // A name longer than its width is not cut.
  EXPECT_EQ(format("%29s|", {"Off-line Scan Uncorrectable Sector Count  "}),
            "Off-line Scan Uncorrectable Sector Count  |");
}

}  // namespace
}  // namespace korvane
