// The system's error numbers and their texts: errno values and strerror on Linux, Win32 error
// codes and FormatMessage on Windows (one file per system).
#pragma once

#include <string>
#include <system_error>

namespace korvane {

// The system's text for one of its error numbers: "No such file or directory" on Linux, "The
// system cannot find the file specified." on Windows.
std::string systemErrorMessage(int error);

// The system's error number for a condition found by the program itself: the errno value on
// Linux, the nearest Win32 error code on Windows.
int systemErrorCode(std::errc condition);

}  // namespace korvane
