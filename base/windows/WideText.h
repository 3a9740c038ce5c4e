// The system's wide (UTF-16) text and the program's UTF-8, converted both ways in one place.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view text);
// UTF-8 as UTF-16; empty when `text` is empty or not UTF-8.
std::wstring toWide(std::string_view text);

}  // namespace korvane
