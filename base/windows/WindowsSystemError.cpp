// Error numbers and their texts on Windows: Win32 error codes, as FormatMessage words them.
#include <windows.h>

#include <string>

#include "SystemError.h"
#include "WideText.h"

namespace korvane {

std::string systemErrorMessage(int error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 && text ? std::wstring(text, length) : std::wstring();
  if (text) ::LocalFree(text);
  // The system's texts end in a line break.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
    wide.pop_back();
  if (wide.empty()) return "Unknown error " + std::to_string(static_cast<DWORD>(error));

  return toUtf8(wide);
}

int systemErrorCode(std::errc condition) {
  switch (condition) {
    case std::errc::no_such_file_or_directory:
      return ERROR_FILE_NOT_FOUND;
    case std::errc::not_a_directory:
      return ERROR_DIRECTORY;
    case std::errc::bad_file_descriptor:
      return ERROR_INVALID_HANDLE;
    case std::errc::invalid_argument:
      return ERROR_INVALID_PARAMETER;
    case std::errc::no_such_device_or_address:
    case std::errc::no_such_device:
      return ERROR_BAD_UNIT;
    case std::errc::io_error:
      return ERROR_IO_DEVICE;
    case std::errc::timed_out:
      return ERROR_TIMEOUT;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::is_a_directory:
      return ERROR_ACCESS_DENIED;
    case std::errc::device_or_resource_busy:
      return ERROR_BUSY;
    case std::errc::no_space_on_device:
      return ERROR_DISK_FULL;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace korvane
