// Writing a text file on Windows: a temporary file beside the target, flushed to the disk and then
// put in the target's place (ReplaceFile keeps the replaced file's permissions and attributes).
#include <windows.h>

#include <algorithm>
#include <string>

#include "TextFile.h"
#include "WideText.h"

namespace korvane {

namespace {

int writeAll(HANDLE file, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, text.data() + done, chunk, &written, nullptr))
      return static_cast<int>(::GetLastError());
    done += written;
  }
  return 0;
}

}  // namespace

int saveTextFile(std::string_view text, const std::string& path, const TextFileOptions&) {
  const std::wstring target = toWide(path);
  if (target.empty()) return path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION;

  // An existing file that may not be written stays as it is.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return ERROR_ACCESS_DENIED;  // what opening a folder as a file answers
    if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    const HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    ::CloseHandle(probe);
  }

  const auto separator = target.find_last_of(L"\\/");
  std::wstring folder = separator == std::wstring::npos ? L"." : target.substr(0, separator + 1);
  if (separator == 2 && target[1] == L':') folder = target.substr(0, 3);  // "C:\"
  wchar_t temp[MAX_PATH + 1] = {};
  // Creates the empty temporary file "korXXXX.tmp" with a name no other file has.
  if (::GetTempFileNameW(folder.c_str(), L"kor", 0, temp) == 0)
    return static_cast<int>(::GetLastError());

  const HANDLE file = ::CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int error = static_cast<int>(::GetLastError());
    ::DeleteFileW(temp);
    return error;
  }
  int error = writeAll(file, text);
  if (error == 0 && !::FlushFileBuffers(file)) error = static_cast<int>(::GetLastError());
  if (!::CloseHandle(file) && error == 0) error = static_cast<int>(::GetLastError());
  if (error == 0) {
    const BOOL placed = exists ? ::ReplaceFileW(target.c_str(), temp, nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                               : ::MoveFileExW(temp, target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!placed) error = static_cast<int>(::GetLastError());
  }
  if (error != 0) ::DeleteFileW(temp);
  return error;
}

}  // namespace korvane
