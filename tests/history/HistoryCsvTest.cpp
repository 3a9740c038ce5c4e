// The CSV fields of the history export.
#include <gtest/gtest.h>

#include <cmath>

#include "HistoryCsv.h"

namespace korvane::history {
namespace {

TEST(HistoryCsvTest, TextFieldsAreEscapedQuotedWhenNeededAndNeverReadAsFormulas) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string field;
    std::string csv;
  } cases[] = {
      {"plain model", "ST4000DM004-2CV104", "ST4000DM004-2CV104"},
      {"empty serial", "", ""},
      {"comma", "WDC, Blue", "\"WDC, Blue\""},
      {"double quotes doubled", "3.5\" disk", "\"3.5\"\" disk\""},
      // Control characters as the report writes them: never raw in the file.
      {"ESC and BEL", "Disk\x1b]0;owned\x07", "Disk\\x1B]0;owned\\x07"},
      {"line break", "a\nb", "a\\x0Ab"},
      {"C1 and DEL", "x\u0085y\x7f", "x\\x85y\\x7F"},
      {"a byte that is not UTF-8", "caf\xe9", "caf\\xE9"},
      {"a backslash of its own is kept", "a\\b", "a\\b"},
      {"formula start =", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"formula start +", "+1", "'+1"},
      {"formula start -", "-1", "'-1"},
      {"formula start @", "@SUM(A1)", "'@SUM(A1)"},
      {"tab before =", "\t=1", "'\\x09=1"},
      {"CR before =", "\r=1", "'\\x0D=1"},
      {"NUL before =", "\0=1"s, "'\\x00=1"},
      {"spaces before =", "  =1+2", "'  =1+2"},
      {"space and tab before -", " \t-2", "' \\x09-2"},
      {"no-break space and C1 before @", "\u00a0\u0085@x", "'\u00a0\\x85@x"},
      {"a stray byte before +", "\xff+1", "'\\xFF+1"},
      {"leading spaces without a formula", "  WD", "  WD"},
      {"an apostrophe of its own is kept by another one", "'quoted", "''quoted"},
      {"sign inside is harmless", "WD-WCAWF123", "WD-WCAWF123"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvText(c.field), c.csv) << c.what;
}

TEST(HistoryCsvTest, TimesAreIsoUtc) {
  EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isoUtc(1709294400), "2024-03-01T12:00:00Z");
  EXPECT_EQ(isoUtc(1709294400 + 86400 * 365 + 59), "2025-03-01T12:00:59Z");
}

TEST(HistoryCsvTest, DegreesAreWholeOrWithAtMostTwoDecimals) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{37, "37"}, {37.5, "37.5"},   {37.483333, "37.48"}, {37.999, "38"},    {-5, "-5"},
               {0, "0"},   {-0.25, "-0.25"}, {100.1, "100.1"},     {std::nan(""), ""}};
  for (const auto& c : cases) EXPECT_EQ(formatCelsius(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace korvane::history
