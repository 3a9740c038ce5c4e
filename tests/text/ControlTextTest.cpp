// Control characters of outside text written as escapes, printable text kept byte for byte.
#include <gtest/gtest.h>

#include "ControlText.h"

namespace korvane {
namespace {

TEST(ControlText, ControlCharactersAreEscapedAndPrintableTextKept) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"printable ASCII, backslash and markup kept", "WDC <b>X</b> 50% \\x41",
       "WDC <b>X</b> 50% \\x41"},
      {"accented and wide characters kept", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbe",
       "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbe"},
      {"ESC of a terminal sequence", "A\x1b[2JB", "A\\x1B[2JB"},
      {"NUL, tab, newline, carriage return", std::string("a\0b\tc\nd\re", 9),
       "a\\x00b\\x09c\\x0Ad\\x0De"},
      {"DEL", "a\x7f", "a\\x7F"},
      // A drive's Latin-1 byte 0x9B (the 8-bit CSI) decoded as U+009B.
      {"C1 as UTF-8",
       "a\xc2\x9b"
       "1m\xc2\x80\xc2\x9f",
       "a\\x9B1m\\x80\\x9F"},
      {"U+00A0 is no control", "a\xc2\xa0", "a\xc2\xa0"},
      {"a lone continuation byte",
       "a\x9b"
       "b",
       "a\\x9Bb"},
      {"a cut sequence at the end", "a\xe2\x82", "a\\xE2\\x82"},
      {"a volume label in Latin-1", "/mnt/caf\xe9", "/mnt/caf\\xE9"},
      {"an overlong NUL", "\xc0\x80", "\\xC0\\x80"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeControlCharacters(c.in), c.out) << c.what;
}

TEST(ControlText, JsonKeepsTheValueAndLeavesNoRawControl) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"DEL", "\"a\x7f\"", "\"a\\u007f\""},
      {"C1", "\"\xc2\x80\xc2\x9b\xc2\x9f\"", "\"\\u0080\\u009b\\u009f\""},
      {"U+00A0 and U+00FC kept", "\"\xc2\xa0\xc3\xbc\"", "\"\xc2\xa0\xc3\xbc\""},
      {"the library's own escapes kept", "\"\\u001b\\\\\"", "\"\\u001b\\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeJsonControlCharacters(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace korvane
