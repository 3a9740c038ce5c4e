// The desktop program's Windows services. The registry ones run on the test prefix's real
// registry, in a scratch key of their own deleted afterwards; the power-off, the sound and the
// other instance's window run on recording fakes only: no test can switch anything off.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DriveLimits.h"
#include "HealthNoticeJson.h"
#include "OptionTable.h"
#include "Win32Services.h"

namespace korvane::win {
namespace {

// A key of the test's own below HKEY_CURRENT_USER, deleted with everything in it afterwards.
class ScratchKey : public ::testing::Test {
 protected:
  ScratchKey()
      : path(L"Software\\Quibrant\\KorvaneTest-" + std::to_wstring(::GetCurrentProcessId())) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  }
  ~ScratchKey() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }

  // Puts raw bytes in place, whatever this program would write.
  void putRaw(const std::wstring& subkey, const std::wstring& name, DWORD type,
              const std::vector<BYTE>& bytes) const {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (path + subkey).c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, type, bytes.data(),
                               static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // The stored type of a value; REG_NONE when it is missing.
  DWORD typeOf(const std::wstring& subkey, const std::wstring& name) const {
    DWORD type = REG_NONE;
    if (::RegGetValueW(HKEY_CURRENT_USER, (path + subkey).c_str(), name.c_str(),
                       RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr) != ERROR_SUCCESS)
      return REG_NONE;
    return type;
  }

  std::wstring path;
};

std::vector<BYTE> bytesOf(const std::wstring& text, bool withNul = true) {
  std::vector<BYTE> bytes((text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t));
  std::memcpy(bytes.data(), text.c_str(), bytes.size());
  return bytes;
}

std::vector<BYTE> bytesOf(DWORD number) {
  std::vector<BYTE> bytes(sizeof number);
  std::memcpy(bytes.data(), &number, sizeof number);
  return bytes;
}

using RegistrySettingsTest = ScratchKey;

TEST_F(RegistrySettingsTest, KeepsEverySettingKindUnderItsLinuxNameAndType) {
  RegistrySettings settings(realRegistryCalls(), path);
  settings.write(settings::kCriticalTemperature, 57);
  settings.write(settings::kShowBalloon, false);
  settings.write(settings::kCriticalAction, 1);
  settings.write(settings::kWindowWidth, 900);
  settings.write(settings::kPageOnShow, "nvme:Samsung%20SSD:S5GX\r\n\xC3\xA4");
  settings.writeInteger(settings::kMainSection, "Offset", -12);
  const DriveIdentity drive("ata", "WDC WD5000AAKS", "WD-1", "naa.5000c500a1b2c3d4");
  settings::writeDriveLimits(settings, {{drive, 52}});
  ASSERT_EQ(settings.sync(), 0);

  // A fresh store reads what the first wrote.
  const RegistrySettings again(realRegistryCalls(), path);
  EXPECT_EQ(again.read(settings::kCriticalTemperature), 57);
  EXPECT_FALSE(again.read(settings::kShowBalloon));
  EXPECT_EQ(again.read(settings::kCriticalAction), 1);
  EXPECT_EQ(again.read(settings::kWindowWidth), 900);
  EXPECT_EQ(again.read(settings::kPageOnShow), "nvme:Samsung%20SSD:S5GX\xC3\xA4")
      << "line breaks left out, UTF-8 kept";
  EXPECT_EQ(again.value(settings::kMainSection, "Offset"), "-12");
  EXPECT_EQ(again.value(settings::kMainSection, "UpdateTime"), std::nullopt);
  const auto limits = settings::readLimitSettings(again);
  EXPECT_EQ(limits.criticalTemperature, 57);
  EXPECT_EQ(limits.perDrive, (std::map<DriveIdentity, int>{{drive, 52}}));

  // Each section a subkey; numbers and switches REG_DWORD, text REG_SZ.
  EXPECT_EQ(typeOf(L"\\Main", L"WarnTemp"), static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(typeOf(L"\\Main", L"ShowWarn"), static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(typeOf(L"\\Window", L"Page"), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(typeOf(L"\\DriveLimits", L"ata:WDC%20WD5000AAKS:WD-1:naa.5000c500a1b2c3d4"),
            static_cast<DWORD>(REG_DWORD));
}

TEST_F(RegistrySettingsTest, ListsRemovesAndReplacesASectionsNames) {
  RegistrySettings settings(realRegistryCalls(), path);
  // The registry's own order (Windows: as written; Wine: by name), compared as a set.
  const auto sorted = [&settings](std::string_view section) {
    auto names = settings.names(section);
    std::sort(names.begin(), names.end());
    return names;
  };
  const DriveIdentity first("ata", "A", "1"), second("nvme", "B", "2"), third("ata", "C", "3");
  settings::writeDriveLimits(settings, {{first, 50}, {second, 60}});
  EXPECT_EQ(sorted("DriveLimits"), (std::vector<std::string>{"ata:A:1", "nvme:B:2"}));
  settings::writeDriveLimits(settings, {{second, 61}, {third, 55}});
  EXPECT_EQ(sorted("DriveLimits"), (std::vector<std::string>{"ata:C:3", "nvme:B:2"}));
  EXPECT_EQ(settings.value("DriveLimits", "nvme:B:2"), "61");
  settings.remove("DriveLimits", "ata:C:3");
  settings.remove("DriveLimits", "ata:C:3");  // already gone: no failure
  settings.remove("Nothing", "x");            // a section never made: no failure
  EXPECT_EQ(sorted("DriveLimits"), (std::vector<std::string>{"nvme:B:2"}));
  EXPECT_TRUE(settings.names("Nothing").empty());
  EXPECT_EQ(settings.sync(), 0);
}

TEST_F(RegistrySettingsTest, ReadsValuesOfAnotherKindAsMissing) {
  const std::wstring longText(RegistrySettings::kLargestText, L'7');
  struct Case {
    const char* shows;
    DWORD type;
    std::vector<BYTE> bytes;
    std::optional<std::string> reads;
  };
  const std::vector<Case> cases = {
      {"a DWORD as its decimal text", REG_DWORD, bytesOf(DWORD{42}), "42"},
      {"a DWORD's 32 bits as a signed number", REG_DWORD, bytesOf(DWORD{0xFFFFFFF4}), "-12"},
      {"a number typed in by hand as text still reads", REG_SZ, bytesOf(L"42"), "42"},
      {"text without its NUL reads whole", REG_SZ, bytesOf(L"43", false), "43"},
      {"text ends at its first NUL", REG_SZ, bytesOf(std::wstring(L"44\0zz", 5)), "44"},
      {"a DWORD of two bytes is not one", REG_DWORD, {0x2A, 0x00}, std::nullopt},
      {"a QWORD is not a DWORD", REG_QWORD, {0x2A, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"binary data", REG_BINARY, {0x2A, 0, 0, 0}, std::nullopt},
      {"text to be expanded is never expanded", REG_EXPAND_SZ, bytesOf(L"%PATH%"), std::nullopt},
      {"a list of strings", REG_MULTI_SZ, bytesOf(std::wstring(L"1\0", 2)), std::nullopt},
      {"text of an odd number of bytes", REG_SZ, {'4', 0, '2'}, std::nullopt},
      {"text longer than the most read", REG_SZ, bytesOf(longText), std::nullopt},
  };
  for (const Case& c : cases) {
    putRaw(L"\\Main", L"WarnTemp", c.type, c.bytes);
    const RegistrySettings settings(realRegistryCalls(), path);
    EXPECT_EQ(settings.value(settings::kMainSection, "WarnTemp"), c.reads) << c.shows;
    if (!c.reads) {
      EXPECT_EQ(settings.read(settings::kCriticalTemperature),
                settings::kCriticalTemperature.missing)
          << c.shows;
    }
  }
}

TEST_F(RegistrySettingsTest, RegQueryReadsBackWhatWasWritten) {
  RegistrySettings settings(realRegistryCalls(), path);
  settings.write(settings::kCriticalTemperature, 55);
  settings.write(settings::kPageOnShow, "volumes");
  ASSERT_EQ(settings.sync(), 0);
  // Wine's (or Windows') reg.exe, as a user or a script would look.
  const std::wstring command = L"reg query \"HKCU\\" + path + L"\\Main\" /v WarnTemp 2>&1 && " +
                               L"reg query \"HKCU\\" + path + L"\\Window\" /v Page 2>&1";
  FILE* pipe = ::_wpopen(command.c_str(), L"r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(::_pclose(pipe), 0) << output;
  EXPECT_NE(output.find("WarnTemp    REG_DWORD    0x37"), std::string::npos) << output;
  EXPECT_NE(output.find("Page    REG_SZ    volumes"), std::string::npos) << output;
}

// A registry that refuses every key, recording what was asked.
struct RefusingRegistry {
  LSTATUS refusal = ERROR_ACCESS_DENIED;
  std::vector<std::wstring> keysAsked;
  RegistryCalls calls() {
    RegistryCalls c;
    c.createKey = [this](HKEY, LPCWSTR path, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                         PHKEY, LPDWORD) {
      keysAsked.emplace_back(path);
      return refusal;
    };
    c.openKey = [this](HKEY, LPCWSTR path, DWORD, REGSAM, PHKEY) {
      keysAsked.emplace_back(path);
      return refusal;
    };
    return c;
  }
};

TEST(RegistrySettingsFailureTest, SyncReportsTheFirstRefusalOnce) {
  RefusingRegistry registry;
  RegistrySettings settings(registry.calls(), L"Software\\Quibrant\\Korvane");
  settings.writeInteger("Main", "WarnTemp", 50);
  registry.refusal = ERROR_OUTOFMEMORY;
  settings.writeText("Window", "Page", "volumes");
  EXPECT_EQ(settings.sync(), ERROR_ACCESS_DENIED) << "the first failure";
  EXPECT_EQ(settings.sync(), 0) << "reported once";
  settings.writeInteger("Main\\..", "x", 1);  // a section name never reaches the key path
  EXPECT_EQ(settings.sync(), ERROR_INVALID_NAME);
  EXPECT_EQ(registry.keysAsked,
            (std::vector<std::wstring>{L"Software\\Quibrant\\Korvane\\Main",
                                       L"Software\\Quibrant\\Korvane\\Window"}));
  EXPECT_EQ(settings.value("Main", "WarnTemp"), std::nullopt);
}

// A registry of one key holding values in memory, recording the writes.
struct RecordingRegistry {
  struct Write {
    std::wstring key, name;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  std::vector<Write> writes;
  std::vector<std::wstring> deleted;
  LSTATUS openResult = ERROR_SUCCESS, deleteResult = ERROR_SUCCESS;
  std::wstring lastKey;
  HKEY handle = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234));
  int open = 0;

  RegistryCalls calls() {
    RegistryCalls c;
    c.createKey = [this](HKEY root, LPCWSTR path, DWORD, LPWSTR, DWORD, REGSAM,
                         LPSECURITY_ATTRIBUTES, PHKEY key, LPDWORD) {
      EXPECT_EQ(root, HKEY_CURRENT_USER);
      lastKey = path;
      *key = handle;
      ++open;
      return ERROR_SUCCESS;
    };
    c.openKey = [this](HKEY root, LPCWSTR path, DWORD, REGSAM, PHKEY key) {
      EXPECT_EQ(root, HKEY_CURRENT_USER);
      lastKey = path;
      if (openResult != ERROR_SUCCESS) return openResult;
      *key = handle;
      ++open;
      return ERROR_SUCCESS;
    };
    c.setValue = [this](HKEY, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
      writes.push_back({lastKey, name, type, std::vector<BYTE>(data, data + size)});
      return ERROR_SUCCESS;
    };
    c.deleteValue = [this](HKEY, LPCWSTR name) {
      deleted.emplace_back(name);
      return deleteResult;
    };
    c.closeKey = [this](HKEY key) {
      EXPECT_EQ(key, handle);
      --open;
      return ERROR_SUCCESS;
    };
    return c;
  }
};

TEST(RunKeyAutoStartTest, WritesTheQuotedPathAndRemovesIt) {
  RecordingRegistry registry;
  RunKeyAutoStart entry(L"C:\\Program Files\\Korvane\\korvane-desktop.exe", registry.calls());
  ASSERT_TRUE(entry.write());
  ASSERT_EQ(registry.writes.size(), 1u);
  EXPECT_EQ(registry.writes[0].key, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(registry.writes[0].name, L"Korvane");
  EXPECT_EQ(registry.writes[0].type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(registry.writes[0].bytes,
            bytesOf(L"\"C:\\Program Files\\Korvane\\korvane-desktop.exe\""))
      << "quoted, so C:\\Program.exe is never what runs; with its NUL";

  struct Case {
    const char* shows;
    LSTATUS openResult, deleteResult;
    bool removed;
  };
  const Case cases[] = {
      {"a value deleted", ERROR_SUCCESS, ERROR_SUCCESS, true},
      {"a value already missing is no failure", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, true},
      {"no Run key at all is no failure", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, true},
      {"a refused key is", ERROR_ACCESS_DENIED, ERROR_SUCCESS, false},
      {"a refused deletion is", ERROR_SUCCESS, ERROR_ACCESS_DENIED, false},
  };
  for (const Case& c : cases) {
    registry.openResult = c.openResult;
    registry.deleteResult = c.deleteResult;
    EXPECT_EQ(entry.remove(), c.removed) << c.shows;
    EXPECT_EQ(registry.open, 0) << "every key closed: " << c.shows;
  }
  EXPECT_EQ(registry.deleted.back(), L"Korvane");
}

TEST(RunKeyAutoStartTest, RefusesAPathThatWouldChangeTheCommand) {
  const wchar_t* const paths[] = {
      L"",                                 // nothing to run
      L"C:\\a\" --evil \"C:\\b.exe",       // a quote would end the path early
      L"C:\\Korvane\\k.exe\r\nC:\\x.exe",  // control characters
  };
  for (const wchar_t* path : paths) {
    RecordingRegistry registry;
    RunKeyAutoStart entry(path, registry.calls());
    EXPECT_FALSE(entry.write());
    EXPECT_TRUE(registry.writes.empty());
  }
}

TEST(RunKeyAutoStartTest, WritesAndRemovesTheRealRunValue) {
  const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const auto stored = [run]() -> std::optional<std::wstring> {
    wchar_t text[1024];
    DWORD size = sizeof text;
    if (::RegGetValueW(HKEY_CURRENT_USER, run, L"Korvane", RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(text);
  };
  const auto before = stored();  // put back afterwards: the prefix may be another test's too
  RunKeyAutoStart entry(L"C:\\Korvane Test\\korvane-desktop.exe");
  ASSERT_TRUE(entry.write());
  EXPECT_EQ(stored(), L"\"C:\\Korvane Test\\korvane-desktop.exe\"");
  EXPECT_TRUE(entry.remove());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(entry.remove()) << "already removed";
  if (before)
    ::RegSetKeyValueW(HKEY_CURRENT_USER, run, L"Korvane", REG_SZ, before->c_str(),
                      static_cast<DWORD>((before->size() + 1) * sizeof(wchar_t)));
}

TEST(WindowsSoundTest, PlaysTheNamedFileAsynchronouslyWithoutADefaultSound) {
  std::vector<std::pair<std::wstring, DWORD>> played;
  SoundCalls calls;
  calls.playSound = [&played](LPCWSTR name, HMODULE module, DWORD flags) {
    EXPECT_EQ(module, nullptr);
    played.emplace_back(name, flags);
    return TRUE;
  };
  WindowsSound sound(calls);
  sound.playAsync("C:\\Programme\\K\xC3\xB6rvane\\Warning.wav");
  sound.playAsync("");  // would stop a sound, not play one: nothing asked
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].first, L"C:\\Programme\\K\u00f6rvane\\Warning.wav");
  EXPECT_EQ(played[0].second, static_cast<DWORD>(SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
}

// The power calls as fakes that record their order; none reaches the system.
struct FakePower {
  std::vector<std::string> calls;
  BOOL tokenOpens = TRUE, lookupWorks = TRUE, adjustWorks = TRUE;
  DWORD adjustError = ERROR_SUCCESS;
  BOOL initiateWorks = TRUE, exitWorks = TRUE;
  DWORD lastError = ERROR_SUCCESS;
  LUID shutdownLuid{19, 0};
  HANDLE token = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x77));

  PowerCalls fakes() {
    PowerCalls c;
    c.currentProcess = [] { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); };
    c.openProcessToken = [this](HANDLE, DWORD access, PHANDLE out) {
      calls.push_back("openProcessToken");
      EXPECT_TRUE(access & TOKEN_ADJUST_PRIVILEGES);
      lastError = tokenOpens ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
      if (tokenOpens) *out = token;
      return tokenOpens;
    };
    c.lookupPrivilegeValue = [this](LPCWSTR system, LPCWSTR name, PLUID luid) {
      calls.push_back("lookupPrivilegeValue");
      EXPECT_EQ(system, nullptr);
      EXPECT_STREQ(name, L"SeShutdownPrivilege");
      lastError = lookupWorks ? ERROR_SUCCESS : ERROR_NO_SUCH_PRIVILEGE;
      if (lookupWorks) *luid = shutdownLuid;
      return lookupWorks;
    };
    c.adjustTokenPrivileges = [this](HANDLE handle, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD,
                                     PTOKEN_PRIVILEGES, PDWORD) {
      calls.push_back("adjustTokenPrivileges");
      EXPECT_EQ(handle, token);
      EXPECT_FALSE(disableAll);
      EXPECT_EQ(state->PrivilegeCount, 1u);
      EXPECT_EQ(state->Privileges[0].Luid.LowPart, shutdownLuid.LowPart);
      EXPECT_EQ(state->Privileges[0].Attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
      lastError = adjustError;
      return adjustWorks;
    };
    c.lastError = [this] { return lastError; };
    c.closeHandle = [this](HANDLE handle) {
      calls.push_back("closeHandle");
      EXPECT_EQ(handle, token);
      return TRUE;
    };
    c.initiateShutdown = [this](LPWSTR machine, LPWSTR message, DWORD timeout, BOOL force,
                                BOOL reboot, DWORD reason) {
      calls.push_back("initiateSystemShutdownEx");
      EXPECT_EQ(machine, nullptr) << "this machine";
      EXPECT_EQ(message, nullptr);
      EXPECT_EQ(timeout, 0u);
      EXPECT_TRUE(force) << "programs closed without asking";
      EXPECT_FALSE(reboot) << "powered off, not restarted";
      EXPECT_EQ(reason, kPowerOffReason);
      lastError = initiateWorks ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
      return initiateWorks;
    };
    c.exitWindows = [this](UINT flags, DWORD reason) {
      calls.push_back("exitWindowsEx");
      EXPECT_EQ(flags, static_cast<UINT>(EWX_POWEROFF | EWX_FORCEIFHUNG));
      EXPECT_EQ(reason, kPowerOffReason);
      lastError = exitWorks ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
      return exitWorks;
    };
    return c;
  }
};

TEST(WindowsPowerTest, EnablesThePrivilegeBeforeAskingAndReportsEveryRefusal) {
  struct Case {
    const char* shows;
    void (*arrange)(FakePower&);
    std::vector<std::string> calls;
    const char* reported;  // a part of the failure's sentence; null: none
  };
  const std::vector<std::string> privilege = {"openProcessToken", "lookupPrivilegeValue",
                                              "adjustTokenPrivileges", "closeHandle"};
  const auto then = [&privilege](std::vector<std::string> more) {
    std::vector<std::string> all = privilege;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {"the privilege granted: the shutdown asked for", [](FakePower&) {},
       then({"initiateSystemShutdownEx"}), nullptr},
      {"a privilege the user does not hold: nothing asked of the system",
       [](FakePower& p) { p.adjustError = ERROR_NOT_ALL_ASSIGNED; }, privilege,
       "does not hold the shutdown privilege"},
      {"the privilege not enabled", [](FakePower& p) { p.adjustWorks = FALSE; }, privilege,
       "could not be enabled"},
      {"no such privilege",
       [](FakePower& p) { p.lookupWorks = FALSE; },
       {"openProcessToken", "lookupPrivilegeValue", "closeHandle"},
       "is unknown"},
      {"no token",
       [](FakePower& p) { p.tokenOpens = FALSE; },
       {"openProcessToken"},
       "token could not be opened"},
      {"the shutdown refused: the power-off asked for instead",
       [](FakePower& p) { p.initiateWorks = FALSE; },
       then({"initiateSystemShutdownEx", "exitWindowsEx"}), nullptr},
      {"both refused", [](FakePower& p) { p.initiateWorks = p.exitWorks = FALSE; },
       then({"initiateSystemShutdownEx", "exitWindowsEx"}), "the system refused"},
  };
  for (const Case& c : cases) {
    FakePower fake;
    c.arrange(fake);
    std::vector<std::string> reports;
    WindowsPower power([&reports](const std::string& why) { reports.push_back(why); },
                       fake.fakes());
    power.shutDownComputer();
    EXPECT_EQ(fake.calls, c.calls) << c.shows;
    if (c.reported == nullptr) {
      EXPECT_TRUE(reports.empty()) << c.shows;
    } else {
      ASSERT_EQ(reports.size(), 1u) << c.shows;
      EXPECT_NE(reports[0].find(c.reported), std::string::npos) << reports[0];
      EXPECT_EQ(reports[0].rfind("The computer could not be powered off: ", 0), 0u) << reports[0];
    }
  }
}

TEST(SingleInstanceTest, TheSecondInstanceInTheSessionIsNotTheFirst) {
  const std::wstring name =
      L"Local\\Quibrant.KorvaneTest." + std::to_wstring(::GetCurrentProcessId());
  {
    const SingleInstance one(realInstanceCalls(), name);
    const SingleInstance two(realInstanceCalls(), name);
    EXPECT_TRUE(one.first());
    EXPECT_FALSE(two.first());
  }
  EXPECT_TRUE(SingleInstance(realInstanceCalls(), name).first()) << "released with its holders";

  const std::wstring session = sessionInstanceName();
  EXPECT_EQ(session.rfind(L"Local\\Quibrant.Korvane.S-1-", 0), 0u)
      << "the session's namespace and the user's SID";
}

TEST(SingleInstanceTest, DecidesFromTheMutexAndShowsTheFirstWindow) {
  struct Case {
    const char* shows;
    bool made;
    DWORD error;
    bool first;
  };
  const Case cases[] = {
      {"a new mutex", true, ERROR_SUCCESS, true},
      {"one already there", true, ERROR_ALREADY_EXISTS, false},
      {"one held closed to this user", false, ERROR_ACCESS_DENIED, false},
      {"the name taken by another kind of object: the program still runs", false,
       ERROR_INVALID_HANDLE, true},
  };
  const HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x55));
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x66));
  for (const Case& c : cases) {
    int closed = 0;
    std::vector<std::string> asked;
    InstanceCalls calls;
    calls.createMutex = [&](LPSECURITY_ATTRIBUTES, BOOL owned, LPCWSTR name) {
      EXPECT_FALSE(owned);
      EXPECT_STREQ(name, L"Local\\Test");
      return c.made ? mutex : nullptr;
    };
    calls.lastError = [&] { return c.error; };
    calls.closeHandle = [&](HANDLE handle) {
      EXPECT_EQ(handle, mutex);
      ++closed;
      return TRUE;
    };
    calls.findWindow = [&](LPCWSTR windowClass, LPCWSTR title) {
      EXPECT_STREQ(windowClass, L"KorvaneMainWindow");
      EXPECT_EQ(title, nullptr);
      return c.first ? nullptr : window;  // a first instance finds no window here
    };
    calls.registerWindowMessage = [&](LPCWSTR message) {
      EXPECT_STREQ(message, L"Korvane.ShowWindow");
      return 0xC123u;
    };
    calls.windowThreadProcessId = [&](HWND, LPDWORD process) {
      *process = 4321;
      return DWORD{1};
    };
    calls.allowSetForegroundWindow = [&](DWORD process) {
      asked.push_back("allow " + std::to_string(process));
      return TRUE;
    };
    calls.postMessage = [&](HWND to, UINT message, WPARAM, LPARAM) {
      EXPECT_EQ(to, window);
      asked.push_back("post " + std::to_string(message));
      return TRUE;
    };
    {
      SingleInstance instance(calls, L"Local\\Test");
      EXPECT_EQ(instance.first(), c.first) << c.shows;
      EXPECT_EQ(instance.showFirst(), !c.first) << c.shows;
    }
    EXPECT_EQ(closed, c.made ? 1 : 0) << c.shows;
    const std::vector<std::string> shown = {"allow 4321", "post 49443"};
    EXPECT_EQ(asked, c.first ? std::vector<std::string>{} : shown) << c.shows;
  }
}

NoticeStates someNoticeStates() {
  DriveNoticeState failing;
  failing.verdict = Verdict::Failing;
  failing.damage = {{"197", 8}, {"5", 2}};
  failing.remindAt = 1718000000;
  failing.reminderDays = 4;
  DriveNoticeState quiet;
  quiet.verdict = Verdict::Warning;
  quiet.quietUntilWorse = true;
  return {{settings::driveKey(DriveIdentity("ata", "WDC WD5000AAKS", "WD-1")), failing},
          {settings::driveKey(DriveIdentity("nvme", "Samsung SSD 980", "S5GX")), quiet}};
}

using RegistryNoticeStoreTest = ScratchKey;

TEST_F(RegistryNoticeStoreTest, KeepsTheStatesBetweenRuns) {
  std::string problem;
  EXPECT_TRUE(RegistryNoticeStore(realRegistryCalls(), path).load(problem).empty());
  EXPECT_EQ(problem, "") << "nothing kept yet is no problem";

  ASSERT_EQ(RegistryNoticeStore(realRegistryCalls(), path).save(someNoticeStates()), 0);
  EXPECT_EQ(typeOf(L"", L"Notices"), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(RegistryNoticeStore(realRegistryCalls(), path).load(problem), someNoticeStates());
  EXPECT_EQ(problem, "");
}

TEST_F(RegistryNoticeStoreTest, ReadsAnythingElseAsEmptyAndSaysWhy) {
  const std::string json = noticeStatesJson(someNoticeStates());
  const std::wstring wideJson(json.begin(), json.end());  // ASCII
  struct Case {
    const char* shows;
    DWORD type;
    std::vector<BYTE> bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"garbage", REG_SZ, bytesOf(L"{\"version\": 1, \"drives\": ["), "not a notice record"},
      {"another document", REG_SZ, bytesOf(L"[1, 2, 3]"), "not a notice record"},
      {"the right text stored as binary", REG_BINARY, bytesOf(wideJson), "is not text"},
      {"past the size limit", REG_SZ, bytesOf(std::wstring(kLargestNoticeText + 1, L' ')),
       "is too large"},
  };
  for (const Case& c : cases) {
    putRaw(L"", L"Notices", c.type, c.bytes);
    std::string problem;
    EXPECT_TRUE(RegistryNoticeStore(realRegistryCalls(), path).load(problem).empty()) << c.shows;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.shows << ": " << problem;
    EXPECT_NE(problem.find("\\Notices"), std::string::npos) << "names the value: " << problem;
  }
  // The next save replaces what was there.
  ASSERT_EQ(RegistryNoticeStore(realRegistryCalls(), path).save(someNoticeStates()), 0);
  std::string problem;
  EXPECT_EQ(RegistryNoticeStore(realRegistryCalls(), path).load(problem), someNoticeStates());
}

TEST_F(RegistryNoticeStoreTest, RefusesToSaveWhatCouldNotBeReadBack) {
  NoticeStates many;
  const DriveNoticeState state = someNoticeStates().begin()->second;
  for (int drive = 0; noticeStatesJson(many).size() <= kLargestNoticeText; drive += 1000)
    for (int i = drive; i < drive + 1000; ++i)
      many.emplace(settings::driveKey(DriveIdentity("ata", "Model", std::to_string(i))), state);
  EXPECT_EQ(RegistryNoticeStore(realRegistryCalls(), path).save(many), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(typeOf(L"", L"Notices"), static_cast<DWORD>(REG_NONE)) << "nothing written";
}

}  // namespace
}  // namespace korvane::win
