// The program's values in the current user's registry: the options, the Run key entry and the
// health notices' state. Every value read is outside input (another program, or the user with
// regedit, may have put anything there): its type and size are checked before it is used.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HealthNoticeJson.h"
#include "SystemError.h"
#include "WideText.h"
#include "Win32Services.h"

namespace korvane::win {

namespace {

// A key below HKEY_CURRENT_USER, opened or made, closed with the object.
class Key {
 public:
  explicit Key(const RegistryCalls& calls) : calls_(calls) {}
  ~Key() {
    if (handle_ != nullptr) calls_.closeKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LSTATUS open(const std::wstring& path, REGSAM access) {
    const LSTATUS status = calls_.openKey(HKEY_CURRENT_USER, path.c_str(), 0, access, &handle_);
    if (status != ERROR_SUCCESS) handle_ = nullptr;
    return status;
  }
  // Makes the key and the missing keys above it.
  LSTATUS create(const std::wstring& path, REGSAM access) {
    const LSTATUS status =
        calls_.createKey(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         access, nullptr, &handle_, nullptr);
    if (status != ERROR_SUCCESS) handle_ = nullptr;
    return status;
  }
  HKEY handle() const { return handle_; }

 private:
  const RegistryCalls& calls_;
  HKEY handle_ = nullptr;
};

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// The value's type and bytes. ERROR_FILE_NOT_FOUND when the key or the value is missing,
// ERROR_FILE_TOO_LARGE when it holds more than `largest` bytes (then nothing of it is read).
LSTATUS readValue(const RegistryCalls& calls, const std::wstring& path, const std::wstring& name,
                  DWORD largest, StoredValue& value) {
  Key key(calls);
  if (const LSTATUS status = key.open(path, KEY_QUERY_VALUE); status != ERROR_SUCCESS)
    return status;
  // The value may grow between asking its size and reading it: asked again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    LSTATUS status = calls.queryValue(key.handle(), name.c_str(), nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    if (size > largest) return ERROR_FILE_TOO_LARGE;
    value.bytes.assign(size, 0);
    DWORD got = size;
    status = calls.queryValue(key.handle(), name.c_str(), nullptr, &value.type,
                              size == 0 ? nullptr : value.bytes.data(), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    value.bytes.resize(std::min(got, size));
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// A REG_SZ's text up to its first NUL; nothing for another type or an odd number of bytes.
std::optional<std::wstring> textOf(const StoredValue& value) {
  if (value.type != REG_SZ || value.bytes.size() % sizeof(wchar_t) != 0) return std::nullopt;
  std::wstring text(value.bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), value.bytes.data(), value.bytes.size());
  if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
  return text;
}

// A REG_DWORD of four bytes.
std::optional<DWORD> numberOf(const StoredValue& value) {
  if (value.type != REG_DWORD || value.bytes.size() != sizeof(DWORD)) return std::nullopt;
  DWORD number = 0;
  std::memcpy(&number, value.bytes.data(), sizeof number);
  return number;
}

LSTATUS writeValue(const RegistryCalls& calls, const std::wstring& path, const std::wstring& name,
                   DWORD type, const void* bytes, DWORD size) {
  Key key(calls);
  if (const LSTATUS status = key.create(path, KEY_SET_VALUE); status != ERROR_SUCCESS)
    return status;
  return calls.setValue(key.handle(), name.c_str(), 0, type, static_cast<const BYTE*>(bytes), size);
}

// REG_SZ, the terminating NUL stored with the text.
LSTATUS writeTextValue(const RegistryCalls& calls, const std::wstring& path,
                       const std::wstring& name, const std::wstring& text) {
  return writeValue(calls, path, name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A value or key already missing is no failure.
LSTATUS deleteValue(const RegistryCalls& calls, const std::wstring& path,
                    const std::wstring& name) {
  Key key(calls);
  LSTATUS status = key.open(path, KEY_SET_VALUE);
  if (status == ERROR_SUCCESS) status = calls.deleteValue(key.handle(), name.c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::vector<std::wstring> valueNames(const RegistryCalls& calls, const std::wstring& path) {
  std::vector<std::wstring> names;
  Key key(calls);
  if (key.open(path, KEY_QUERY_VALUE) != ERROR_SUCCESS) return names;
  // A value's name is at most 16383 characters.
  std::vector<wchar_t> name(16384);
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status = calls.enumValue(key.handle(), index, name.data(), &length, nullptr,
                                           nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS at the end
    names.emplace_back(name.data(), std::min<std::size_t>(length, name.size()));
  }
  return names;
}

// Line breaks would end an options file's line; the registry keeps the options' text the same.
std::string withoutLineBreaks(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text)
    if (c != '\r' && c != '\n') kept += c;
  return kept;
}

}  // namespace

RegistryCalls realRegistryCalls() {
  RegistryCalls calls;
  calls.createKey = &RegCreateKeyExW;
  calls.openKey = &RegOpenKeyExW;
  calls.queryValue = &RegQueryValueExW;
  calls.setValue = &RegSetValueExW;
  calls.deleteValue = &RegDeleteValueW;
  calls.enumValue = &RegEnumValueW;
  calls.closeKey = &RegCloseKey;
  return calls;
}

RegistrySettings::RegistrySettings(RegistryCalls calls, std::wstring keyPath)
    : calls_(std::move(calls)), keyPath_(std::move(keyPath)) {}

std::wstring RegistrySettings::sectionPath(std::string_view section) const {
  const std::wstring name = toWide(section);
  if (name.empty() || name.find(L'\\') != std::wstring::npos) return {};
  return keyPath_ + L'\\' + name;
}

void RegistrySettings::note(LSTATUS status) {
  if (firstError_ == ERROR_SUCCESS) firstError_ = status;
}

std::optional<std::string> RegistrySettings::value(std::string_view section,
                                                   std::string_view name) const {
  const std::wstring path = sectionPath(section);
  const std::wstring valueName = toWide(name);
  if (path.empty() || valueName.empty()) return std::nullopt;
  StoredValue stored;
  if (readValue(calls_, path, valueName, kLargestText, stored) != ERROR_SUCCESS)
    return std::nullopt;
  if (const auto number = numberOf(stored)) {
    std::int32_t signedNumber = 0;
    std::memcpy(&signedNumber, &*number, sizeof signedNumber);
    return std::to_string(signedNumber);
  }
  if (const auto text = textOf(stored)) return toUtf8(*text);
  return std::nullopt;
}

std::vector<std::string> RegistrySettings::names(std::string_view section) const {
  std::vector<std::string> names;
  const std::wstring path = sectionPath(section);
  if (path.empty()) return names;
  for (const std::wstring& name : valueNames(calls_, path)) names.push_back(toUtf8(name));
  return names;
}

void RegistrySettings::writeInteger(std::string_view section, std::string_view name, int value) {
  const std::wstring path = sectionPath(section);
  const std::wstring valueName = toWide(name);
  if (path.empty() || valueName.empty()) return note(ERROR_INVALID_NAME);
  const std::int32_t number = value;
  DWORD bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  note(writeValue(calls_, path, valueName, REG_DWORD, &bits, sizeof bits));
}

void RegistrySettings::writeBool(std::string_view section, std::string_view name, bool value) {
  writeInteger(section, name, value ? 1 : 0);
}

void RegistrySettings::writeText(std::string_view section, std::string_view name,
                                 std::string_view text) {
  const std::wstring path = sectionPath(section);
  const std::wstring valueName = toWide(name);
  if (path.empty() || valueName.empty()) return note(ERROR_INVALID_NAME);
  const std::string kept = withoutLineBreaks(text);
  const std::wstring wide = toWide(kept);
  if (wide.empty() && !kept.empty()) return note(ERROR_NO_UNICODE_TRANSLATION);
  // What could not be read back is not written.
  if ((wide.size() + 1) * sizeof(wchar_t) > kLargestText) return note(ERROR_FILE_TOO_LARGE);
  note(writeTextValue(calls_, path, valueName, wide));
}

void RegistrySettings::remove(std::string_view section, std::string_view name) {
  const std::wstring path = sectionPath(section);
  const std::wstring valueName = toWide(name);
  if (path.empty() || valueName.empty()) return;  // never kept
  note(deleteValue(calls_, path, valueName));
}

int RegistrySettings::sync() {
  const LSTATUS error = firstError_;
  firstError_ = ERROR_SUCCESS;
  return static_cast<int>(error);
}

RunKeyAutoStart::RunKeyAutoStart(std::wstring executablePath, RegistryCalls calls)
    : executablePath_(std::move(executablePath)), calls_(std::move(calls)) {}

bool RunKeyAutoStart::write() {
  // The system runs the value as a command line: a '"' would end the quoted path early and
  // let the rest be read as more of the command.
  if (executablePath_.empty()) return false;
  for (const wchar_t c : executablePath_)
    if (c == L'"' || c < L' ') return false;
  return writeTextValue(calls_, kRunKeyPath, kRunValueName, L'"' + executablePath_ + L'"') ==
         ERROR_SUCCESS;
}

bool RunKeyAutoStart::remove() {
  return deleteValue(calls_, kRunKeyPath, kRunValueName) == ERROR_SUCCESS;
}

std::wstring runningExecutablePath() {
  // Paths may be longer than MAX_PATH: the buffer grows until the whole path fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
  }
  return {};
}

RegistryNoticeStore::RegistryNoticeStore(RegistryCalls calls, std::wstring keyPath)
    : calls_(std::move(calls)), keyPath_(std::move(keyPath)) {}

NoticeStates RegistryNoticeStore::load(std::string& problem) {
  const std::string where =
      "HKEY_CURRENT_USER\\" + toUtf8(keyPath_) + "\\" + toUtf8(kNoticesValueName);
  StoredValue stored;
  // The UTF-16 of kLargestNoticeText characters and its NUL.
  const auto largest = static_cast<DWORD>((kLargestNoticeText + 1) * sizeof(wchar_t));
  const LSTATUS status = readValue(calls_, keyPath_, kNoticesValueName, largest, stored);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status == ERROR_FILE_TOO_LARGE) {
    problem = where + " is too large";
    return {};
  }
  if (status != ERROR_SUCCESS) {
    problem = where + " cannot be read: " + systemErrorMessage(static_cast<int>(status));
    return {};
  }
  const auto text = textOf(stored);
  if (!text) {
    problem = where + " is not text";
    return {};
  }
  const std::string json = toUtf8(*text);
  if (json.size() > kLargestNoticeText) {
    problem = where + " is too large";
    return {};
  }
  auto states = parseNoticeStates(json);
  if (!states) {
    problem = where + " is not a notice record of this program";
    return {};
  }
  return std::move(*states);
}

int RegistryNoticeStore::save(const NoticeStates& states) {
  const std::string json = noticeStatesJson(states);
  if (json.size() > kLargestNoticeText) return ERROR_FILE_TOO_LARGE;
  return static_cast<int>(writeTextValue(calls_, keyPath_, kNoticesValueName, toWide(json)));
}

}  // namespace korvane::win
