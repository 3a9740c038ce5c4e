// The warning sound, the power-off and the one instance per session, over the calls they are
// given.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <sddl.h>
// clang-format on

#include <string>
#include <vector>

#include "SystemError.h"
#include "WideText.h"
#include "Win32Services.h"

namespace korvane::win {

namespace {

std::string errorText(DWORD error) {
  return "error " + std::to_string(error) + ": " + systemErrorMessage(static_cast<int>(error));
}

}  // namespace

SoundCalls realSoundCalls() {
  SoundCalls calls;
  calls.playSound = &PlaySoundW;
  return calls;
}

WindowsSound::WindowsSound(SoundCalls calls) : calls_(std::move(calls)) {}

void WindowsSound::playAsync(const std::string& path) {
  // PlaySoundW with no name stops a sound instead: an empty or unconvertible name plays nothing.
  const std::wstring file = toWide(path);
  if (file.empty()) return;
  calls_.playSound(file.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

PowerCalls realPowerCalls() {
  PowerCalls calls;
  calls.currentProcess = &GetCurrentProcess;
  calls.openProcessToken = &OpenProcessToken;
  calls.lookupPrivilegeValue = &LookupPrivilegeValueW;
  calls.adjustTokenPrivileges = &AdjustTokenPrivileges;
  calls.lastError = &GetLastError;
  calls.closeHandle = &CloseHandle;
  calls.initiateShutdown = &InitiateSystemShutdownExW;
  calls.exitWindows = &ExitWindowsEx;
  return calls;
}

WindowsPower::WindowsPower(std::function<void(const std::string&)> onFailure, PowerCalls calls)
    : onFailure_(std::move(onFailure)), calls_(std::move(calls)) {}

std::string WindowsPower::enableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!calls_.openProcessToken(calls_.currentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                               &token))
    return "the process's token could not be opened (" + errorText(calls_.lastError()) + ")";
  std::string problem;
  LUID shutdown{};
  TOKEN_PRIVILEGES privileges{};
  if (!calls_.lookupPrivilegeValue(nullptr, L"SeShutdownPrivilege", &shutdown)) {
    problem = "the shutdown privilege is unknown (" + errorText(calls_.lastError()) + ")";
  } else {
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = shutdown;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Success alone does not say the privilege was granted: the last error does.
    const BOOL adjusted =
        calls_.adjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    const DWORD error = calls_.lastError();
    if (!adjusted)
      problem = "the shutdown privilege could not be enabled (" + errorText(error) + ")";
    else if (error == ERROR_NOT_ALL_ASSIGNED)
      problem = "this user does not hold the shutdown privilege";
  }
  calls_.closeHandle(token);
  return problem;
}

void WindowsPower::shutDownComputer() {
  const auto fail = [this](const std::string& why) {
    if (onFailure_) onFailure_("The computer could not be powered off: " + why + ".");
  };
  if (const std::string problem = enableShutdownPrivilege(); !problem.empty()) return fail(problem);
  // Programs are closed without asking (a disk is overheating), and the machine is not
  // restarted.
  if (calls_.initiateShutdown(nullptr, nullptr, 0, TRUE, FALSE, kPowerOffReason)) return;
  const DWORD refused = calls_.lastError();
  if (calls_.exitWindows(EWX_POWEROFF | EWX_FORCEIFHUNG, kPowerOffReason)) return;
  const DWORD alsoRefused = calls_.lastError();
  fail("the system refused (" + errorText(refused) + "; then " + errorText(alsoRefused) + ")");
}

InstanceCalls realInstanceCalls() {
  InstanceCalls calls;
  calls.createMutex = &CreateMutexW;
  calls.lastError = &GetLastError;
  calls.closeHandle = &CloseHandle;
  calls.findWindow = &FindWindowW;
  calls.registerWindowMessage = &RegisterWindowMessageW;
  calls.windowThreadProcessId = &GetWindowThreadProcessId;
  calls.allowSetForegroundWindow = &AllowSetForegroundWindow;
  calls.postMessage = &PostMessageW;
  return calls;
}

std::wstring sessionInstanceName() {
  const std::wstring base = L"Local\\Quibrant.Korvane";
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return base;
  std::wstring name = base;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size >= sizeof(TOKEN_USER)) {
    // TOKEN_USER holds pointers: the buffer is aligned for them.
    std::vector<void*> buffer((size + sizeof(void*) - 1) / sizeof(void*));
    auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
    wchar_t* sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, user, size, &size) &&
        ::ConvertSidToStringSidW(user->User.Sid, &sid)) {
      name += L'.';
      name += sid;
      ::LocalFree(sid);
    }
  }
  ::CloseHandle(token);
  return name;
}

SingleInstance::SingleInstance(InstanceCalls calls, std::wstring name) : calls_(std::move(calls)) {
  mutex_ = calls_.createMutex(nullptr, FALSE, name.c_str());
  const DWORD error = calls_.lastError();
  // A name held by someone else, closed to this user, is another instance too. A mutex that
  // cannot be made at all (the name taken by an object of another kind) does not keep the
  // program from running.
  if (mutex_ == nullptr)
    first_ = error != ERROR_ACCESS_DENIED;
  else
    first_ = error != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (mutex_ != nullptr) calls_.closeHandle(mutex_);
}

bool SingleInstance::showFirst() {
  const HWND window = calls_.findWindow(kMainWindowClass, nullptr);
  if (window == nullptr) return false;
  const UINT showMessage = calls_.registerWindowMessage(kShowWindowMessage);
  if (showMessage == 0) return false;
  // The first instance may bring its window to the front although this one has the focus.
  DWORD process = 0;
  calls_.windowThreadProcessId(window, &process);
  if (process != 0) calls_.allowSetForegroundWindow(process);
  return calls_.postMessage(window, showMessage, 0, 0) != FALSE;
}

}  // namespace korvane::win
