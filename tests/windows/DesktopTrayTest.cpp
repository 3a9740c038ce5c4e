// The notification-area icon: the shell calls it makes (a recording stand-in for
// Shell_NotifyIconW), its picture at the screen's small-icon size, its tooltip and balloon texts
// cut to the shell's lengths, what a click does, and health notices as its balloons.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <vector>

#include "NotifyIcon.h"
#include "TrayPixels.h"

namespace korvane::win {
namespace {

using namespace test;

// The capacity counts the terminating zero, so at most capacity minus one units of text are kept.
// For example, "abcdef" with capacity 4 keeps "abc". A surrogate pair is kept or dropped whole:
// "ab" plus the clef needs 4 units and the zero, so the clef goes, while "a" plus the clef uses
// exactly 3 units and the zero.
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
    // One slot beyond the capacity, pre-filled with '#', shows any write past the limit. Reading
    // the result as a C string relies on copyClipped always leaving a zero within the capacity.
    std::vector<wchar_t> target(c.capacity + 1, L'#');
    copyClipped(target.data(), c.capacity, c.text);
    EXPECT_EQ(std::wstring(target.data()), c.kept) << c.what;
    EXPECT_EQ(target[c.capacity], L'#') << c.what << ": nothing written past the capacity";
  }
}

// The shell as the icon sees it: every Shell_NotifyIconW call recorded, the DPI and the
// small-icon size of a screen chosen by the test.
struct FakeShell {
  // Each call keeps a copy of the data as it was passed, so later changes the icon makes to its
  // own struct do not alter what was recorded.
  struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
  };
  std::vector<Call> calls;
  UINT dpi = 96;
  bool accepts = true;
  // Counts each trayTile request by side, so a DPI change can be checked to fetch exactly one tile
  // at the new icon size.
  std::map<int, int> tileSizes;  // tiles asked for, by size

  TrayCalls trayCalls() {
    TrayCalls tray;
    // Returning FALSE when accepts is cleared lets a test make the shell refuse a call.
    tray.notifyIcon = [this](DWORD message, NOTIFYICONDATAW* data) {
      calls.push_back({message, *data});
      return accepts ? TRUE : FALSE;
    };
    tray.dpiForWindow = [this](HWND) { return dpi; };
    // Only the small-icon width is scaled from 16 at 96 DPI. For example, MulDiv(16, 144, 96) = 24
    // and 192 DPI gives 32; every other metric reads as 0.
    tray.systemMetricForDpi = [](int metric, UINT dpi) {
      return metric == SM_CXSMICON ? MulDiv(16, int(dpi), 96) : 0;
    };
    // The number returned for "TaskbarCreated" is the one the tests later pass to
    // handleWindowMessage to act as a restarted taskbar; any other name gets 0.
    tray.registerWindowMessage = [](const wchar_t* name) {
      return std::wstring(name) == L"TaskbarCreated" ? 0xC123u : 0u;
    };
    tray.trayTile = [this](int size) {
      ++tileSizes[size];
      return ArtImage{size, size, tile(size)};
    };
    return tray;
  }
  // Only the message codes, in call order, so whole call sequences can be compared with one
  // vector.
  std::vector<DWORD> messages() const {
    std::vector<DWORD> all;
    for (const Call& call : calls) all.push_back(call.message);
    return all;
  }
};

// The owner handle is only stored and compared, never used as a window. kCallback is matched
// exactly, which the click test checks by sending WM_APP + 8.
const HWND kOwner = reinterpret_cast<HWND>(0x1234);
constexpr UINT kCallback = WM_APP + 7;

// The side of an icon handle's colour bitmap.
int iconSide(HICON icon) {
  // GetIconInfo creates the mask and colour bitmaps for the caller, so both are deleted here. A
  // failed lookup returns 0, and so does a failed GetObjectW, because bitmap starts zeroed.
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
    // The tip is UTF-8. The literal is split after "\xB0" because a hex escape would otherwise
    // swallow the following "C" as another hex digit.
    icon.show("38", decode::kCoolColor, false,
              "WDC WD5000AAKS: 38 \xC2\xB0"
              "C");
    // The first show adds the icon, then asks for version 4, whose callback format the click test
    // relies on.
    ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
    const NOTIFYICONDATAW& added = shell.calls[0].data;
    EXPECT_EQ(added.hWnd, kOwner);
    EXPECT_EQ(added.uCallbackMessage, kCallback);
    EXPECT_EQ(added.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP),
              UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(std::wstring(added.szTip), L"WDC WD5000AAKS: 38 \u00b0C");
    // At the default 96 DPI the small-icon side is 16.
    EXPECT_EQ(iconSide(added.hIcon), 16);
    EXPECT_EQ(shell.calls[1].data.uVersion, UINT(NOTIFYICON_VERSION_4));

    icon.show("38", decode::kCoolColor, false,
              "WDC WD5000AAKS: 38 \xC2\xB0"
              "C");
    EXPECT_EQ(shell.calls.size(), 2u) << "the same state calls nothing";
    // A change of text, colour or the failing mark leads to a single NIM_MODIFY rather than a new
    // add.
    icon.show("52", decode::kHotColor, true,
              "WDC WD5000AAKS: 52 \xC2\xB0"
              "C");
    ASSERT_EQ(shell.calls.size(), 3u);
    EXPECT_EQ(shell.calls[2].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(std::wstring(shell.calls[2].data.szTip), L"WDC WD5000AAKS: 52 \u00b0C");
    EXPECT_EQ(countIn(icon.pixels(), 16, argb(decode::kHotColor), 0, 0, 16, 16) > 0, true);
  }
  // Leaving the scope destroys the icon, which deletes it with the same owner and id it was added
  // under.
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
  // The tip may end one unit short of the limit, when the next character is a pair that would
  // straddle it.
  EXPECT_LE(shown.size(), kToolTipUnits);
  EXPECT_GE(shown.size(), kToolTipUnits - 1);
  // The last unit must not be a high surrogate, whose low half was cut off.
  EXPECT_FALSE(shown.back() >= 0xD800 && shown.back() <= 0xDBFF) << "no half character at the end";
}

TEST(DesktopTrayIcon, BalloonsCarryTheirSignAndTextsCutToTheShellsLengths) {
  struct Case {
    BalloonIcon sign;
    DWORD flags;
  };
  // Each balloon sign maps to one NIIF flag.
  const Case cases[] = {{BalloonIcon::None, NIIF_NONE},
                        {BalloonIcon::Information, NIIF_INFO},
                        {BalloonIcon::Warning, NIIF_WARNING},
                        {BalloonIcon::Error, NIIF_ERROR}};
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  // These texts are longer than the balloon title and text limits, so each shows cut to exactly
  // kBalloonTitleUnits and kBalloonTextUnits units.
  const std::string longTitle(100, 'T'), longText(400, 'x');
  for (const Case& c : cases) {
    shell.calls.clear();
    icon.showBalloon(longTitle, longText, c.sign, 10000);
    ASSERT_EQ(shell.calls.size(), 1u);
    const NOTIFYICONDATAW& balloon = shell.calls[0].data;
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_MODIFY));
    // A balloon sets only NIF_INFO, so the shell leaves the icon, tip and callback as they were.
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
  // In the version-4 format wParam carries the click point, x in the low word and y in the high
  // word. The lParam built below puts the event in the low word and the icon id 1 in the high
  // word.
  const WPARAM at = MAKEWPARAM(640, 1010);  // the newer format's place of the click
  auto event = [](UINT what) { return MAKELPARAM(what, 1); };

  EXPECT_TRUE(icon.handleWindowMessage(kCallback, at, event(WM_LBUTTONDBLCLK)));
  EXPECT_EQ(opened, 1);
  // A right-button release is claimed as handled but opens no menu; the menu opens only on
  // WM_CONTEXTMENU, at the point from wParam.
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
  // A balloon click reports the id that lastBalloon gives for the balloon just shown.
  EXPECT_TRUE(icon.handleMessage(at, event(NIN_BALLOONUSERCLICK)));
  EXPECT_EQ(balloonClicks, (std::vector<std::uint64_t>{icon.lastBalloon()}));
  // An id of 2 is not this icon's, so the event is declined and nothing is called.
  EXPECT_FALSE(icon.handleMessage(at, MAKELPARAM(WM_LBUTTONDBLCLK, 2))) << "another icon's";
  EXPECT_FALSE(icon.handleWindowMessage(WM_APP + 8, 0, 0));
  EXPECT_EQ(opened, 1);
}

TEST(DesktopTrayIcon, TaskbarCreatedAddsTheIconAgainAndADpiChangeRedrawsIt) {
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  shell.calls.clear();
  // After the taskbar restarts, the icon is added again with its last tip, and the version is set
  // again.
  EXPECT_TRUE(icon.handleWindowMessage(0xC123, 0, 0));
  ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(std::wstring(shell.calls[0].data.szTip), L"tip");

  struct Case {
    UINT dpi;
    int side;
  };
  // 144 DPI gives a side of 24 and 192 gives 32. Ending at 96 checks that going back to the first
  // size still redraws the icon.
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
  // A refused add is not followed by SETVERSION. The next show tries the add again even though the
  // state is unchanged, and only the accepted add is followed by SETVERSION.
  EXPECT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_ADD, NIM_SETVERSION, NIM_DELETE}));
}

TEST(DesktopTrayNotices, ANoticeIsABalloonWhoseClickOpensItsDrive) {
  FakeShell shell;
  NotifyIcon icon(kOwner, kCallback, shell.trayCalls());
  icon.show("38", decode::kCoolColor, false, "tip");
  std::vector<std::uint64_t> otherClicks;
  // This handler is set before notices wraps the icon. The last part of the test shows that clicks
  // on balloons that are not notices still reach it.
  icon.onBalloonClick = [&](std::uint64_t balloon) { otherClicks.push_back(balloon); };
  BalloonNotifications notices(icon);
  std::vector<std::pair<std::string, desktop::NoticeAnswer>> answers;
  notices.onAnswer = [&](const std::string& tag, desktop::NoticeAnswer answer) {
    answers.emplace_back(tag, answer);
  };
  // The click comes from icon 1 and carries no point.
  auto click = [&] { icon.handleMessage(0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1)); };

  struct Case {
    desktop::NoticeUrgency urgency;
    DWORD flags;
  };
  // Each urgency maps to a balloon sign: critical to error, normal to warning, low to information.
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
    // A second click on the same balloon gives no second answer.
    click();
    EXPECT_EQ(answers.size(), 1u) << "a balloon is answered once";
  }
  // The alarm's balloon after a notice is not the notice's: its click goes to the former handler.
  otherClicks.clear();
  answers.clear();
  desktop::DesktopNotice notice;
  notice.tag = "nvme:Samsung SSD 980:S123";
  notices.notify(notice);
  // The newer balloon replaces the notice's, so the click is matched to its id and reaches
  // otherClicks, not onAnswer.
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
