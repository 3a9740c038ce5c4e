// Text that came from outside (a drive's model, serial and firmware strings, a volume's label)
// is shown as data: its control characters never reach a terminal or a JSON reader raw.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// `text` (UTF-8) with every control character written as "\xHH", HH its code point in upper-case
// hexadecimal: C0 (U+0000..U+001F), DEL (U+007F) and C1 (U+0080..U+009F, which is what a
// drive's Latin-1 bytes 0x80..0x9F become). A byte that does not belong to a valid UTF-8
// sequence is written the same way, so the result is always valid UTF-8. Printable text,
// backslashes included, keeps its bytes.
std::string escapeControlCharacters(std::string_view text);

// A JSON text (valid UTF-8, as nlohmann-json dumps it) with DEL and the C1 characters written as
// "\u007f".."\u009f". The library escapes C0 itself and lets these through; outside strings JSON
// is plain ASCII, so each one found is inside a string and the value it stands for is unchanged.
std::string escapeJsonControlCharacters(std::string_view json);

}  // namespace korvane
