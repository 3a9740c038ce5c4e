// The notification-area icon: its picture at the small-icon sizes, the shell calls it makes (a
// recording stand-in for Shell_NotifyIconW), its tooltip and balloon texts cut to the shell's
// lengths, what a click does, and health notices as its balloons.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <vector>

#include "NotifyIcon.h"
#include "TrayPicture.h"

namespace korvane::win {
namespace {

constexpr std::uint32_t kTileColour = 0xFFFFF4D0;  // a light, opaque tile
constexpr std::uint32_t kMarkRed = 0xFFD01010;

std::uint32_t argb(decode::Rgb c) {
  return 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

std::vector<std::uint32_t> tile(int size) {
  return std::vector<std::uint32_t>(std::size_t(size) * std::size_t(size), kTileColour);
}

// Pixels of exactly `colour` in the rectangle [left, right) x [top, bottom).
int countIn(const std::vector<std::uint32_t>& pixels, int size, std::uint32_t colour, int left,
            int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) count += pixels[std::size_t(y * size + x)] == colour;
  return count;
}

TEST(DesktopTrayPicture, DigitsInTheirColourOverTheTileAtEachSmallIconSize) {
  struct Case {
    const char* what;
    const char* text;
    decode::Rgb colour;
    bool failing;
  };
  const Case cases[] = {
      {"two digits, cool", "38", decode::kCoolColor, false},
      {"two digits, hot", "61", decode::kHotColor, false},
      {"three digits are narrowed to fit", "100", decode::kWarmColor, false},
      {"beside the failing mark", "45", decode::kHotColor, true},
  };
  for (int size : {16, 24, 32})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size));
      const auto pixels = trayIconPixels(c.text, c.colour, c.failing, size, tile(size));
      ASSERT_EQ(pixels.size(), std::size_t(size * size));
      const std::uint32_t colour = argb(c.colour);
      // The whole strokes of the digits are their colour; the other colours' never appear.
      EXPECT_GE(countIn(pixels, size, colour, 0, 0, size, size), size / 2);
      for (decode::Rgb other : {decode::kCoolColor, decode::kWarmColor, decode::kHotColor})
        if (!(other == c.colour)) {
          EXPECT_EQ(countIn(pixels, size, argb(other), 0, 0, size, size), 0);
        }
      if (c.failing) {
        // The mark's red in the top right quarter; the digits below it, at the left.
        EXPECT_GE(countIn(pixels, size, kMarkRed, size / 2, 0, size, size / 2), size / 2);
        EXPECT_EQ(countIn(pixels, size, kMarkRed, 0, size / 2, size, size), 0);
        EXPECT_EQ(countIn(pixels, size, colour, 0, 0, size, size / 4), 0);
        EXPECT_GT(countIn(pixels, size, colour, 0, size / 2, size / 2, size), 0);
      } else {
        // The tile stays around the digits: the top row is untouched, the digits sit in the
        // middle and reach across both halves.
        EXPECT_EQ(countIn(pixels, size, kTileColour, 0, 0, size, 1), size);
        EXPECT_EQ(countIn(pixels, size, kMarkRed, 0, 0, size, size), 0);
        EXPECT_GT(countIn(pixels, size, colour, 0, 0, size / 2, size), 0);
        EXPECT_GT(countIn(pixels, size, colour, size / 2, 0, size, size), 0);
      }
      // Everything drawn is opaque over an opaque tile.
      for (std::uint32_t p : pixels) ASSERT_EQ(p >> 24, 0xFFu);
    }
}

TEST(DesktopTrayPicture, ClearGroundWithoutATileAndNothingForNoSize) {
  const auto pixels = trayIconPixels("42", decode::kCoolColor, false, 16, {});
  ASSERT_EQ(pixels.size(), 256u);
  EXPECT_EQ(pixels[0], 0u) << "the corner stays clear";
  EXPECT_GT(countIn(pixels, 16, argb(decode::kCoolColor), 0, 0, 16, 16), 0);
  EXPECT_TRUE(trayIconPixels("42", decode::kCoolColor, false, 0, {}).empty());
}

TEST(DesktopTrayText, CopiesAreCutToTheShellsLengthsNeverInsideACharacter) {
  struct Case {
    const char* what;
    std::wstring text;
    std::size_t capacity;
    std::wstring kept;
  };
  const std::wstring clef = L"\U0001D11E";  // two UTF-16 units
  const Case cases[] = {
      {"short text whole", L"Disk 38 \u00b0C", 8 + 1 + 4, L"Disk 38 \u00b0C"},
      {"cut at the capacity less the zero", L"abcdef", 4, L"abc"},
      {"a pair that would be split goes whole", L"ab" + clef, 4, L"ab"},
      {"a pair that fits stays", L"a" + clef, 4, L"a" + clef},
      {"nothing fits", L"abc", 1, L""},
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> target(c.capacity + 1, L'#');
    copyClipped(target.data(), c.capacity, c.text);
    EXPECT_EQ(std::wstring(target.data()), c.kept) << c.what;
    EXPECT_EQ(target[c.capacity], L'#') << c.what << ": nothing written past the capacity";
  }
}

// The shell as the icon sees it: every Shell_NotifyIconW call recorded, the DPI and the
// small-icon size of a screen chosen by the test.
struct FakeShell {
  struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
  };
  std::vector<Call> calls;
  UINT dpi = 96;
  bool accepts = true;
  std::map<int, int> tileSizes;  // tiles asked for, by size

  TrayCalls trayCalls() {
    TrayCalls tray;
    tray.notifyIcon = [this](DWORD message, NOTIFYICONDATAW* data) {
      calls.push_back({message, *data});
      return accepts ? TRUE : FALSE;
    };
    tray.dpiForWindow = [this](HWND) { return dpi; };
    tray.systemMetricForDpi = [](int metric, UINT dpi) {
      return metric == SM_CXSMICON ? MulDiv(16, int(dpi), 96) : 0;
    };
    tray.registerWindowMessage = [](const wchar_t* name) {
      return std::wstring(name) == L"TaskbarCreated" ? 0xC123u : 0u;
    };
    tray.trayTile = [this](int size) {
      ++tileSizes[size];
      return ArtImage{size, size, tile(size)};
    };
    return tray;
  }
  std::vector<DWORD> messages() const {
    std::vector<DWORD> all;
    for (const Call& call : calls) all.push_back(call.message);
    return all;
  }
};

const HWND kOwner = reinterpret_cast<HWND>(0x1234);
constexpr UINT kCallback = WM_APP + 7;

// The side of an icon handle's colour bitmap.
int iconSide(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST(DesktopTrayIcon, AddedOnceChangedWhenItChangesRemovedAtTheEnd) {
  FakeShell shell;
  {
    NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
    EXPECT_TRUE(shell.calls.empty()) << "nothing is shown before the first refresh";
    icon.show("38", decode::kCoolColor, false,
              "WDC WD5000AAKS: 38 \xC2\xB0"
              "C");
    ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
    const NOTIFYICONDATAW& added = shell.calls[0].data;
    EXPECT_EQ(added.hWnd, kOwner);
    EXPECT_EQ(added.uCallbackMessage, kCallback);
    EXPECT_EQ(added.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP),
              UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(std::wstring(added.szTip), L"WDC WD5000AAKS: 38 \u00b0C");
    EXPECT_EQ(iconSide(added.hIcon), 16);
    EXPECT_EQ(shell.calls[1].data.uVersion, UINT(NOTIFYICON_VERSION_4));

    icon.show("38", decode::kCoolColor, false,
              "WDC WD5000AAKS: 38 \xC2\xB0"
              "C");
    EXPECT_EQ(shell.calls.size(), 2u) << "the same state calls nothing";
    icon.show("52", decode::kHotColor, true,
              "WDC WD5000AAKS: 52 \xC2\xB0"
              "C");
    ASSERT_EQ(shell.calls.size(), 3u);
    EXPECT_EQ(shell.calls[2].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(std::wstring(shell.calls[2].data.szTip), L"WDC WD5000AAKS: 52 \u00b0C");
    EXPECT_EQ(countIn(icon.pixels(), 16, argb(decode::kHotColor), 0, 0, 16, 16) > 0, true);
  }
  ASSERT_EQ(shell.calls.size(), 4u);
  EXPECT_EQ(shell.calls[3].message, DWORD(NIM_DELETE));
  EXPECT_EQ(shell.calls[3].data.hWnd, kOwner);
  EXPECT_EQ(shell.calls[3].data.uID, shell.calls[0].data.uID);
}

TEST(DesktopTrayIcon, LongToolTipsOfWideCharactersAreCutWhole) {
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  std::string tip;
  // "ü" is one unit, the clef two: 100 of each cannot fit in 127 units.
  for (int i = 0; i < 100; ++i) tip += "\xC3\xBC\xF0\x9D\x84\x9E";
  icon.show("40", decode::kCoolColor, false, tip);
  ASSERT_FALSE(shell.calls.empty());
  const std::wstring shown = shell.calls[0].data.szTip;
  EXPECT_LE(shown.size(), kToolTipUnits);
  EXPECT_GE(shown.size(), kToolTipUnits - 1);
  EXPECT_FALSE(shown.back() >= 0xD800 && shown.back() <= 0xDBFF) << "no half character at the end";
}

TEST(DesktopTrayIcon, BalloonsCarryTheirSignAndTextsCutToTheShellsLengths) {
  struct Case {
    BalloonIcon sign;
    DWORD flags;
  };
  const Case cases[] = {{BalloonIcon::None, NIIF_NONE},
                        {BalloonIcon::Information, NIIF_INFO},
                        {BalloonIcon::Warning, NIIF_WARNING},
                        {BalloonIcon::Error, NIIF_ERROR}};
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  const std::string longTitle(100, 'T'), longText(400, 'x');
  for (const Case& c : cases) {
    shell.calls.clear();
    icon.showBalloon(longTitle, longText, c.sign, 10000);
    ASSERT_EQ(shell.calls.size(), 1u);
    const NOTIFYICONDATAW& balloon = shell.calls[0].data;
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(balloon.uFlags, UINT(NIF_INFO));
    EXPECT_EQ(balloon.dwInfoFlags, c.flags);
    EXPECT_EQ(std::wstring(balloon.szInfoTitle), std::wstring(kBalloonTitleUnits, L'T'));
    EXPECT_EQ(std::wstring(balloon.szInfo), std::wstring(kBalloonTextUnits, L'x'));
  }
}

TEST(DesktopTrayIcon, ClicksOpenAskForTheMenuAndAnswerBalloons) {
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  int opened = 0;
  std::vector<POINT> menus;
  std::vector<std::uint64_t> balloonClicks;
  icon.onOpen = [&] { ++opened; };
  icon.onMenu = [&](POINT at) { menus.push_back(at); };
  icon.onBalloonClick = [&](std::uint64_t balloon) { balloonClicks.push_back(balloon); };
  const WPARAM at = MAKEWPARAM(640, 1010);  // the newer format's place of the click
  auto event = [](UINT what) { return MAKELPARAM(what, 1); };

  EXPECT_TRUE(icon.handleWindowMessage(kCallback, at, event(WM_LBUTTONDBLCLK)));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(icon.handleMessage(at, event(WM_RBUTTONUP)));
  EXPECT_TRUE(menus.empty()) << "the newer format's menu comes with WM_CONTEXTMENU";
  EXPECT_TRUE(icon.handleMessage(at, event(WM_CONTEXTMENU)));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].x, 640);
  EXPECT_EQ(menus[0].y, 1010);
  icon.showBalloon("Hot",
                   "Disk at 61 \xC2\xB0"
                   "C",
                   BalloonIcon::Warning, 10000);
  EXPECT_TRUE(icon.handleMessage(at, event(NIN_BALLOONUSERCLICK)));
  EXPECT_EQ(balloonClicks, (std::vector<std::uint64_t>{icon.lastBalloon()}));
  EXPECT_FALSE(icon.handleMessage(at, MAKELPARAM(WM_LBUTTONDBLCLK, 2))) << "another icon's";
  EXPECT_FALSE(icon.handleWindowMessage(WM_APP + 8, 0, 0));
  EXPECT_EQ(opened, 1);
}

TEST(DesktopTrayIcon, TaskbarCreatedAddsTheIconAgainAndADpiChangeRedrawsIt) {
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  shell.calls.clear();
  EXPECT_TRUE(icon.handleWindowMessage(0xC123, 0, 0));
  ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(std::wstring(shell.calls[0].data.szTip), L"tip");

  struct Case {
    UINT dpi;
    int side;
  };
  for (const Case c : {Case{144, 24}, Case{192, 32}, Case{96, 16}}) {
    shell.calls.clear();
    shell.tileSizes.clear();
    shell.dpi = c.dpi;
    icon.dpiChanged();
    ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_MODIFY})) << c.dpi;
    EXPECT_EQ(iconSide(shell.calls[0].data.hIcon), c.side) << c.dpi;
    EXPECT_EQ(icon.pixels().size(), std::size_t(c.side * c.side)) << c.dpi;
    EXPECT_EQ(shell.tileSizes[c.side], 1) << "the tile at the icon's own size, " << c.dpi;
  }
}

TEST(DesktopTrayIcon, AShellThatRefusesIsAskedAgainAtTheNextShow) {
  FakeShell shell;
  shell.accepts = false;
  {
    NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
    icon.show("38", decode::kCoolColor, false, "tip");
    shell.accepts = true;
    icon.show("38", decode::kCoolColor, false, "tip");
  }
  EXPECT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_ADD, NIM_SETVERSION, NIM_DELETE}));
}

TEST(DesktopTrayNotices, ANoticeIsABalloonWhoseClickOpensItsDrive) {
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  std::vector<std::uint64_t> otherClicks;
  icon.onBalloonClick = [&](std::uint64_t balloon) { otherClicks.push_back(balloon); };
  BalloonNotifications notices(icon);
  std::vector<std::pair<std::string, desktop::NoticeAnswer>> answers;
  notices.onAnswer = [&](const std::string& tag, desktop::NoticeAnswer answer) {
    answers.emplace_back(tag, answer);
  };
  auto click = [&] { icon.handleMessage(0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1)); };

  struct Case {
    desktop::NoticeUrgency urgency;
    DWORD flags;
  };
  for (const Case c : {Case{desktop::NoticeUrgency::Critical, NIIF_ERROR},
                       Case{desktop::NoticeUrgency::Normal, NIIF_WARNING},
                       Case{desktop::NoticeUrgency::Low, NIIF_INFO}}) {
    shell.calls.clear();
    answers.clear();
    desktop::DesktopNotice notice;
    notice.tag = "ata:WDC WD5000AAKS:WD-123";
    notice.summary = "WDC WD5000AAKS is failing";
    notice.body = "Back up its data: attribute 5 has failed.";
    notice.urgency = c.urgency;
    notices.notify(notice);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].data.dwInfoFlags, c.flags);
    EXPECT_EQ(std::wstring(shell.calls[0].data.szInfoTitle), L"WDC WD5000AAKS is failing");
    EXPECT_EQ(std::wstring(shell.calls[0].data.szInfo),
              L"Back up its data: attribute 5 has failed.");
    click();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, notice.tag);
    EXPECT_EQ(answers[0].second, desktop::NoticeAnswer::Open);
    click();
    EXPECT_EQ(answers.size(), 1u) << "a balloon is answered once";
  }
  // The alarm's balloon after a notice is not the notice's: its click goes to the former handler.
  otherClicks.clear();
  answers.clear();
  desktop::DesktopNotice notice;
  notice.tag = "nvme:Samsung SSD 980:S123";
  notices.notify(notice);
  icon.showBalloon("Critical temperature",
                   "61 \xC2\xB0"
                   "C",
                   BalloonIcon::Warning, 10000);
  click();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(otherClicks, (std::vector<std::uint64_t>{icon.lastBalloon()}));
}

}  // namespace
}  // namespace korvane::win
