// UTF-8 as the program reads it from outside (a drive's strings, a volume's label): one decoder,
// strict, that every escaping routine goes through.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane {

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// first byte does not start one (an empty text, a stray continuation byte, a truncated sequence,
// an overlong form, a surrogate, a value past U+10FFFF).
std::size_t decodeUtf8(std::string_view text, char32_t& code);

}  // namespace korvane
