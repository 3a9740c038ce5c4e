// The services the desktop program asks of Windows: its options in the current user's registry,
// starting with the user's session (the Run key), the warning sound, the power-off, one instance
// per session, and what was said of the drives' health. Every system call goes through a struct
// of std::function members defaulting to the real calls, so tests pass fakes and nothing can
// switch the machine off by accident.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Alarm.h"
#include "DesktopSession.h"
#include "Options.h"
#include "SettingsStorage.h"

namespace korvane::win {

// The main window's class: a second instance finds the first one's window by it.
inline constexpr const wchar_t* kMainWindowClass = L"KorvaneMainWindow";
// The registered window message (RegisterWindowMessageW) asking the main window to show itself.
inline constexpr const wchar_t* kShowWindowMessage = L"Korvane.ShowWindow";

// Below HKEY_CURRENT_USER.
inline constexpr const wchar_t* kSettingsKeyPath = L"Software\\Quibrant\\Korvane";
inline constexpr const wchar_t* kStateKeyPath = L"Software\\Quibrant\\Korvane\\State";
inline constexpr const wchar_t* kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValueName = L"Korvane";
inline constexpr const wchar_t* kNoticesValueName = L"Notices";

// The registry functions of advapi32, with their own parameters.
struct RegistryCalls {
  std::function<LSTATUS(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                        LPDWORD)>
      createKey;                                                        // RegCreateKeyExW
  std::function<LSTATUS(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY)> openKey;  // RegOpenKeyExW
  std::function<LSTATUS(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)>
      queryValue;  // RegQueryValueExW
  std::function<LSTATUS(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD)>
      setValue;                                       // RegSetValueExW
  std::function<LSTATUS(HKEY, LPCWSTR)> deleteValue;  // RegDeleteValueW
  std::function<LSTATUS(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD)>
      enumValue;                          // RegEnumValueW
  std::function<LSTATUS(HKEY)> closeKey;  // RegCloseKey
};
RegistryCalls realRegistryCalls();

// The options below HKEY_CURRENT_USER\<keyPath>, a subkey per section (Main, DriveLimits,
// Window) holding the same value names as the Linux options file: numbers and switches as
// REG_DWORD (a negative number as its 32 bits), text as REG_SZ. Every write reaches the registry
// at once. The registry is outside input: a value of another type, a REG_DWORD of another size or
// a text longer than kLargestText reads as missing. The registry's names ignore case, so two
// drives whose model and serial differ in case alone share one [DriveLimits] value here.
class RegistrySettings : public settings::SettingsStorage {
 public:
  static constexpr DWORD kLargestText = 64 * 1024;  // bytes of UTF-16

  explicit RegistrySettings(RegistryCalls calls = realRegistryCalls(),
                            std::wstring keyPath = kSettingsKeyPath);

  // A REG_DWORD as its decimal text, a REG_SZ as UTF-8.
  std::optional<std::string> value(std::string_view section, std::string_view name) const override;
  std::vector<std::string> names(std::string_view section) const override;
  void writeInteger(std::string_view section, std::string_view name, int value) override;
  void writeBool(std::string_view section, std::string_view name, bool value) override;
  // Line breaks left out, as in the options file.
  void writeText(std::string_view section, std::string_view name, std::string_view text) override;
  void remove(std::string_view section, std::string_view name) override;
  // The first error of the writes and removals since the last sync (a Win32 error code), or 0;
  // the writes themselves are already in the registry.
  int sync() override;

 private:
  // The section's subkey; empty for a name that is not a section's (empty, or with a '\').
  std::wstring sectionPath(std::string_view section) const;
  void note(LSTATUS status);

  RegistryCalls calls_;
  std::wstring keyPath_;
  LSTATUS firstError_ = ERROR_SUCCESS;
};

// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, value "Korvane": the program's
// path in double quotes, so a path with spaces is never read as a shorter one.
class RunKeyAutoStart : public desktop::AutoStartEntry {
 public:
  explicit RunKeyAutoStart(std::wstring executablePath, RegistryCalls calls = realRegistryCalls());
  // False, writing nothing, for an empty path or one holding a '"' or a control character.
  bool write() override;
  bool remove() override;

 private:
  std::wstring executablePath_;
  RegistryCalls calls_;
};

// The path of the running program's executable (GetModuleFileNameW); empty when it cannot be had.
std::wstring runningExecutablePath();

struct SoundCalls {
  std::function<BOOL(LPCWSTR, HMODULE, DWORD)> playSound;  // PlaySoundW
};
SoundCalls realSoundCalls();

// The named file, played without waiting; no default sound when it is missing or unplayable.
class WindowsSound : public SoundService {
 public:
  explicit WindowsSound(SoundCalls calls = realSoundCalls());
  void playAsync(const std::string& path) override;

 private:
  SoundCalls calls_;
};

struct PowerCalls {
  std::function<HANDLE()> currentProcess;                             // GetCurrentProcess
  std::function<BOOL(HANDLE, DWORD, PHANDLE)> openProcessToken;       // OpenProcessToken
  std::function<BOOL(LPCWSTR, LPCWSTR, PLUID)> lookupPrivilegeValue;  // LookupPrivilegeValueW
  std::function<BOOL(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD)>
      adjustTokenPrivileges;                // AdjustTokenPrivileges
  std::function<DWORD()> lastError;         // GetLastError
  std::function<BOOL(HANDLE)> closeHandle;  // CloseHandle
  std::function<BOOL(LPWSTR, LPWSTR, DWORD, BOOL, BOOL, DWORD)>
      initiateShutdown;                          // InitiateSystemShutdownExW
  std::function<BOOL(UINT, DWORD)> exitWindows;  // ExitWindowsEx
};
PowerCalls realPowerCalls();

// The reason the power-off gives the system's event log: planned, for the hardware's environment
// (a disk too hot).
inline constexpr DWORD kPowerOffReason =
    SHTDN_REASON_MAJOR_HARDWARE | SHTDN_REASON_MINOR_ENVIRONMENT | SHTDN_REASON_FLAG_PLANNED;

// Powers the machine off without asking: the shutdown privilege enabled in the process's token,
// then InitiateSystemShutdownExW (programs forced closed, no restart), and ExitWindowsEx
// (EWX_POWEROFF) should that be refused. Nothing is asked of the system once the privilege is
// refused. A failure is told to `onFailure` as a sentence, never thrown.
class WindowsPower : public PowerService {
 public:
  explicit WindowsPower(std::function<void(const std::string&)> onFailure,
                        PowerCalls calls = realPowerCalls());
  void shutDownComputer() override;

 private:
  // Empty when the privilege is enabled; otherwise what went wrong.
  std::string enableShutdownPrivilege();

  std::function<void(const std::string&)> onFailure_;
  PowerCalls calls_;
};

struct InstanceCalls {
  std::function<HANDLE(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR)> createMutex;  // CreateMutexW
  std::function<DWORD()> lastError;                                         // GetLastError
  std::function<BOOL(HANDLE)> closeHandle;                                  // CloseHandle
  std::function<HWND(LPCWSTR, LPCWSTR)> findWindow;                         // FindWindowW
  std::function<UINT(LPCWSTR)> registerWindowMessage;           // RegisterWindowMessageW
  std::function<DWORD(HWND, LPDWORD)> windowThreadProcessId;    // GetWindowThreadProcessId
  std::function<BOOL(DWORD)> allowSetForegroundWindow;          // AllowSetForegroundWindow
  std::function<BOOL(HWND, UINT, WPARAM, LPARAM)> postMessage;  // PostMessageW
};
InstanceCalls realInstanceCalls();

// "Local\Quibrant.Korvane.<the user's SID>": within the user's logon session, and apart from
// another user's program in the same session. Without a SID, "Local\Quibrant.Korvane".
std::wstring sessionInstanceName();

// One desktop program per user session: a named mutex held for the object's life.
class SingleInstance {
 public:
  explicit SingleInstance(InstanceCalls calls = realInstanceCalls(),
                          std::wstring name = sessionInstanceName());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another instance holds the name (or someone else holds it closed to this user).
  // When the mutex cannot be made at all, the program runs: true.
  bool first() const { return first_; }
  // Asks the first instance's main window (kMainWindowClass) to show itself with
  // kShowWindowMessage, posted so a hung first instance cannot hang this one; false when no such
  // window is open.
  bool showFirst();

 private:
  InstanceCalls calls_;
  HANDLE mutex_ = nullptr;
  bool first_ = true;
};

// What was said of the drives' health, as HealthNoticeJson.h's text in the REG_SZ value
// "Notices" below HKEY_CURRENT_USER\<keyPath>. The value is outside input: of another type,
// longer than kLargestNoticeText or not such a text, it reads as empty (and says why).
class RegistryNoticeStore : public desktop::NoticeStore {
 public:
  explicit RegistryNoticeStore(RegistryCalls calls = realRegistryCalls(),
                               std::wstring keyPath = kStateKeyPath);
  NoticeStates load(std::string& problem) override;
  // 0 or a Win32 error code (ERROR_FILE_TOO_LARGE for states whose text would not be read back).
  int save(const NoticeStates& states) override;

 private:
  RegistryCalls calls_;
  std::wstring keyPath_;
};

}  // namespace korvane::win
