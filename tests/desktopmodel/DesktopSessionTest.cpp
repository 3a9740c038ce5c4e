// The desktop session without any toolkit: refreshes of emulated drive folders taken in in order,
// the alarm's three actions, the health notices said once, the report's bytes, and what a view
// asks of it between refreshes, with recording services and an options file in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandLine.h"
#include "DesktopSession.h"
#include "DriveLimits.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "NoticeFileStore.h"
#include "SettingsFile.h"
#include "TempDir.h"

namespace korvane::desktop {
namespace {

namespace fs = std::filesystem;

fs::path drives(const std::string& folder) {
  return fs::path(KORVANE_FIXTURES_DIR) / "drives" / folder;
}

class FakeTimer : public RefreshTimer {
 public:
  int intervalMs() const override { return interval; }
  void setIntervalMs(int milliseconds) override { interval = milliseconds; }
  int interval = 60000;
};

class FakeAutoStart : public AutoStartEntry {
 public:
  bool write() override { return true; }
  bool remove() override { return true; }
};

class RecordingPower : public PowerService {
 public:
  void shutDownComputer() override { ++calls; }
  int calls = 0;
};

class RecordingBalloon : public BalloonService {
 public:
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon, int) override {
    shown.push_back(title + "|" + text);
  }
  std::vector<std::string> shown;
};

class RecordingSound : public SoundService {
 public:
  void playAsync(const std::string& path) override { played.push_back(path); }
  std::vector<std::string> played;
};

class RecordingNotifications : public NotificationService {
 public:
  void notify(const DesktopNotice& notice) override { sent.push_back(notice); }
  std::vector<DesktopNotice> sent;
};

// A notice store in memory that counts its saves.
class MemoryNoticeStore : public NoticeStore {
 public:
  NoticeStates load(std::string& problem) override {
    problem.clear();
    return states;
  }
  int save(const NoticeStates& saved) override {
    states = saved;
    ++saves;
    return 0;
  }
  NoticeStates states;
  int saves = 0;
};

// A session on one emulated drive folder, its options file at $XDG_CONFIG_HOME's place.
struct Desk {
  explicit Desk(const fs::path& folder) : ata(folder), nvme(folder) {}

  fs::path configHome() const { return tmp.path() / "config"; }
  fs::path settingsPath() const { return configHome() / "Quibrant" / "Korvane.conf"; }

  SessionServices services() {
    SessionServices s;
    s.driver = &ata;
    s.nvmeDriver = &nvme;
    s.settings = &settings;
    s.notifications = &notifications;
    s.noticeStore = &notices;
    s.power = &power;
    s.balloon = &balloon;
    s.sound = &sound;
    s.soundFile = "/opt/korvane/Warning.wav";
    s.now = [this] { return clock; };
    s.clockTime = [](std::int64_t) { return std::string("14:05"); };
    return s;
  }
  DesktopSession& start() {
    session = std::make_unique<DesktopSession>(services(), options);
    session->load();
    return *session;
  }
  // A whole refresh, read in the call.
  Refreshed refresh() {
    auto job = session->beginRefresh();
    if (!job) throw std::logic_error("a refresh is under way");
    job->read();
    return session->finishRefresh(*job->reading, job->number);
  }

  test::TempDir tmp;
  smart::EmulatedDriver ata;
  smart::EmulatedNvmeDriver nvme;
  settings::SettingsFile settings{settingsPath()};
  FakeTimer timer;
  FakeAutoStart autoStart;
  OptionsModel options{timer, autoStart};
  RecordingPower power;
  RecordingBalloon balloon;
  RecordingSound sound;
  RecordingNotifications notifications;
  MemoryNoticeStore notices;
  std::int64_t clock = 1'700'000'000;
  std::unique_ptr<DesktopSession> session;
};

TEST(DesktopSession, RefreshTakesTheScanInInOrder) {
  Desk desk(drives("nvme-and-ata"));
  DesktopSession& session = desk.start();
  EXPECT_EQ(session.tray().text, "X");  // nothing read yet

  const Refreshed first = desk.refresh();
  // The pages in the scan's order, the ATA disks' first, each knowing its scan page and its
  // drive's key.
  ASSERT_EQ(first.pages.size(), 4u);
  for (std::size_t i = 0; i < first.pages.size(); ++i) {
    EXPECT_EQ(first.pages[i].scanPage, static_cast<int>(i));
    EXPECT_EQ(first.pages[i].nvme, i >= 2);
    EXPECT_FALSE(first.pages[i].key.empty());
  }
  EXPECT_EQ(first.driveRows.size(), 4u);
  EXPECT_TRUE(first.noDriveReason.empty());
  EXPECT_TRUE(first.scannedWhole);
  EXPECT_FALSE(first.volumes);  // no volume system given
  EXPECT_EQ(first.tray.text, std::to_string(summarize(session.driveTable()).maxTemperature));
  EXPECT_FALSE(first.tray.toolTip.empty());
  EXPECT_EQ(session.tray(), first.tray);

  // The page on show stays on show at the next refresh, by its drive's key.
  session.pageShown(first.pages[1].key);
  EXPECT_EQ(desk.refresh().pageToShow, first.pages[1].key);
  session.keepWindow(640, 480);
  EXPECT_EQ(desk.settings.read(settings::kPageOnShow), first.pages[1].key);

  // The next run shows that page after its first refresh.
  Desk next(drives("nvme-and-ata"));
  fs::create_directories(next.settingsPath().parent_path());
  fs::copy_file(desk.settingsPath(), next.settingsPath());
  next.settings = settings::SettingsFile(next.settingsPath());
  next.start();
  EXPECT_EQ(next.refresh().pageToShow, first.pages[1].key);
  EXPECT_EQ(next.session->keptWindowSize(), (std::pair{640, 480}));
}

TEST(DesktopSession, HotDriveRaisesTheAlarmAsTheOptionsSay) {
  struct Case {
    const char* shows;
    int criticalAction;
    bool balloon, sound;
    bool withPower;  // a missing service leaves the whole alarm out
    int powerCalls;
    std::size_t balloons, sounds;
  };
  const Case cases[] = {
      {"all three actions", 1, true, true, true, 1, 1, 1},
      {"keep running: balloon and sound only", 0, true, true, true, 0, 1, 1},
      {"only the power-off", 1, false, false, true, 1, 0, 0},
      {"nothing chosen, nothing done", 0, false, false, true, 0, 0, 0},
      {"no power service: no alarm at all", 1, true, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    Desk desk(drives("ata-over-limit"));
    desk.settings.write(settings::kCriticalAction, c.criticalAction);
    desk.settings.write(settings::kShowBalloon, c.balloon);
    desk.settings.write(settings::kPlaySound, c.sound);
    SessionServices services = desk.services();
    if (!c.withPower) services.power = nullptr;
    desk.session = std::make_unique<DesktopSession>(services, desk.options);
    desk.session->load();
    desk.refresh();
    EXPECT_EQ(desk.power.calls, c.powerCalls);
    ASSERT_EQ(desk.balloon.shown.size(), c.balloons);
    if (c.balloons) {
      EXPECT_NE(desk.balloon.shown[0].find(kAlarmTitle), std::string::npos);
    }
    ASSERT_EQ(desk.sound.played.size(), c.sounds);
    if (c.sounds) {
      EXPECT_EQ(desk.sound.played[0], "/opt/korvane/Warning.wav");
    }
  }
  // A drive within its limit raises nothing.
  Desk cool(drives("one-disk"));
  cool.settings.write(settings::kCriticalAction, 1);
  cool.start();
  cool.refresh();
  EXPECT_EQ(cool.power.calls, 0);
  EXPECT_TRUE(cool.balloon.shown.empty());
}

TEST(DesktopSession, HealthNoticesAreSaidOnceAndAnswered) {
  Desk desk(drives("ata-failing"));
  DesktopSession& session = desk.start();
  desk.refresh();
  ASSERT_EQ(desk.notifications.sent.size(), 1u);
  const DesktopNotice notice = desk.notifications.sent[0];
  EXPECT_EQ(notice.urgency, NoticeUrgency::Critical);
  EXPECT_EQ(desk.notices.saves, 1);  // kept as soon as it is said
  ASSERT_EQ(desk.notices.states.count(notice.tag), 1u);

  desk.refresh();
  EXPECT_EQ(desk.notifications.sent.size(), 1u);  // nothing new
  EXPECT_EQ(desk.notices.saves, 1);

  // Its body opens the drive's page; "Not until it gets worse" is kept.
  EXPECT_EQ(session.answerNotice(notice.tag, NoticeAnswer::Open), notice.tag);
  EXPECT_EQ(session.answerNotice(notice.tag, NoticeAnswer::QuietUntilWorse), std::nullopt);
  EXPECT_TRUE(desk.notices.states.at(notice.tag).quietUntilWorse);

  // The next run knows what was said: its first refresh says nothing again.
  Desk next(drives("ata-failing"));
  next.notices.states = desk.notices.states;
  next.start();
  next.refresh();
  EXPECT_TRUE(next.notifications.sent.empty());
}

TEST(DesktopSession, NoticeFileStoreKeepsWhatWasSaid) {
  test::TempDir tmp;
  const fs::path path = tmp.path() / "state" / "notices.json";
  NoticeFileStore store(path);
  std::string problem = "unset";
  EXPECT_TRUE(store.load(problem).empty());  // nothing there yet: no problem
  EXPECT_EQ(problem, "");
  NoticeStates states;
  states["ata:Model:Serial"].verdict = Verdict::Failing;
  ASSERT_EQ(store.save(states), 0);
  EXPECT_EQ(NoticeFileStore(path).load(problem), states);

  // What cannot be used is named, and the session replaces it at once with nothing.
  std::ofstream(path, std::ios::trunc) << "not json";
  Desk desk(drives("one-disk"));
  SessionServices services = desk.services();
  services.noticeStore = &store;
  DesktopSession session(services, desk.options);
  session.load();
  EXPECT_NE(session.noticeProblem().find(path.string()), std::string::npos);
  EXPECT_TRUE(NoticeFileStore(path).load(problem).empty());
  EXPECT_EQ(problem, "");
}

// The report saved through the session holds the same bytes as `korvane --report -` on the same
// drives and options file.
TEST(DesktopSession, ReportBytesAreTheCommandLines) {
  for (const char* folder : {"odd-strings", "nvme-and-ata", "ata-over-limit"}) {
    SCOPED_TRACE(folder);
    Desk desk(drives(folder));
    desk.settings.write(settings::kCriticalTemperature, 50);
    ASSERT_EQ(desk.settings.sync(), 0);
    DesktopSession& session = desk.start();
    session.askReport("/reports/DrivesRPT.txt");
    const Refreshed refreshed = desk.refresh();
    ASSERT_TRUE(refreshed.report);
    EXPECT_EQ(refreshed.report->path, "/reports/DrivesRPT.txt");
    EXPECT_EQ(refreshed.report->failure, "");

    smart::EmulatedDriver ata(drives(folder));
    smart::EmulatedNvmeDriver nvme(drives(folder));
    std::ostringstream out, err;
    const fs::path configHome = desk.configHome();
    cli::runCommandLine({"--report", "-"}, ata, &nvme, nullptr, out, err,
                        [&](const std::string& name) -> std::optional<std::string> {
                          if (name == "XDG_CONFIG_HOME") return configHome.string();
                          return std::nullopt;
                        });
    EXPECT_EQ(reportBytes(refreshed.report->lines), out.str());
    // Not asked again: the next refresh saves nothing.
    EXPECT_FALSE(desk.refresh().report);
  }
}

TEST(DesktopSession, ReportAskedDuringARefreshIsOfTheNextOne) {
  Desk desk(drives("one-disk"));
  DesktopSession& session = desk.start();
  auto under = session.beginRefresh();
  ASSERT_TRUE(under);
  EXPECT_TRUE(session.refreshing());
  session.askReport("/reports/r.txt");
  EXPECT_FALSE(session.beginRefresh());  // the view's refresh after asking starts nothing
  under->read();
  const Refreshed first = session.finishRefresh(*under->reading, under->number);
  // Read before the asking: not its report, but another refresh follows at once.
  EXPECT_FALSE(first.report);
  EXPECT_TRUE(first.refreshAgain);
  EXPECT_FALSE(session.refreshing());
  const Refreshed second = desk.refresh();
  ASSERT_TRUE(second.report);
  EXPECT_EQ(second.report->path, "/reports/r.txt");
  EXPECT_FALSE(second.refreshAgain);
}

TEST(DesktopSession, TickDuringARefreshStartsNothing) {
  Desk desk(drives("one-disk"));
  DesktopSession& session = desk.start();
  auto under = session.beginRefresh();
  ASSERT_TRUE(under);
  EXPECT_FALSE(session.beginRefresh());
  EXPECT_FALSE(session.beginRefresh());
  under->read();
  const Refreshed refreshed = session.finishRefresh(*under->reading, under->number);
  EXPECT_FALSE(refreshed.refreshAgain);  // a tick is dropped, not kept for later
  auto next = session.beginRefresh();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, under->number + 1);
}

TEST(DesktopSession, MessagesAreSaidOnceAndNoDriveIsExplained) {
  test::TempDir empty;
  Desk desk(empty.path() / "absent");
  SessionServices services = desk.services();
  services.helperPath = "/usr/lib/korvane/korvane-smart-helper";
  services.fileExists = [](const std::string&) { return false; };
  services.virtualMachine = [] { return std::string("QEMU"); };
  DesktopSession session(services, desk.options);
  session.load();
  auto refresh = [&session] {
    auto job = session.beginRefresh();
    job->read();
    return session.finishRefresh(*job->reading, job->number);
  };
  const Refreshed first = refresh();
  EXPECT_FALSE(first.messages.empty());
  EXPECT_TRUE(first.pages.empty());
  ASSERT_FALSE(first.noDriveReason.empty());
  // The tray says why in its first line.
  EXPECT_EQ(first.tray.toolTip, "No drive could be read: " +
                                    first.noDriveReason.substr(0, first.noDriveReason.find('\n')));
  const Refreshed second = refresh();
  EXPECT_TRUE(second.messages.empty());  // said at the first refresh already
  EXPECT_EQ(second.noDriveReason, first.noDriveReason);
}

TEST(DesktopSession, DriveLimitIsKeptAndRecoloursTheTray) {
  Desk desk(drives("ata-over-limit"));
  DesktopSession& session = desk.start();
  const Refreshed refreshed = desk.refresh();
  ASSERT_FALSE(refreshed.pages.empty());
  const DrivePage& disk = refreshed.pages[0];
  ASSERT_TRUE(disk.limit && disk.limit->identity);
  const decode::Rgb hot = refreshed.tray.color;

  const auto relimited = session.setDriveLimit(disk.scanPage, 90);
  ASSERT_EQ(relimited.lines.count(disk.scanPage), 1u);
  EXPECT_EQ(relimited.lines.at(disk.scanPage).alarm.limit,
            (TemperatureLimit{90, LimitSource::User}));
  EXPECT_NE(relimited.tray.color, hot);  // 47 °C is far below 90 °C
  EXPECT_EQ(session.limitOf(*disk.limit->identity), (TemperatureLimit{90, LimitSource::User}));
  // Kept at once in the options file, by the drive's identity.
  settings::SettingsFile reread(desk.settingsPath());
  EXPECT_EQ(settings::readLimitSettings(reread).perDrive.at(*disk.limit->identity), 90);
  // The options' drive list names it with its value.
  const auto requests = session.driveLimitRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].own, 90);

  // Back to the automatic limit.
  EXPECT_EQ(session.setDriveLimit(disk.scanPage, std::nullopt).tray.color, hot);
  EXPECT_TRUE(
      settings::readLimitSettings(settings::SettingsFile(desk.settingsPath())).perDrive.empty());
}

TEST(DesktopSession, SelfTestsAskedOnAPageAreStartedByTheNextReading) {
  Desk desk(drives("one-disk"));
  std::vector<SelfTestOrder> started;
  SessionServices services = desk.services();
  services.startSelfTest = [&started](const SelfTestOrder& order) {
    started.push_back(order);
    SelfTestStart start;
    start.outcome =
        started.size() == 1 ? SelfTestStart::Outcome::Asleep : SelfTestStart::Outcome::Started;
    start.message = "said by the drive";
    return start;
  };
  desk.session = std::make_unique<DesktopSession>(services, desk.options);
  DesktopSession& session = *desk.session;
  session.load();
  const Refreshed first = desk.refresh();
  ASSERT_EQ(first.pages.size(), 1u);
  const int page = first.pages[0].scanPage;

  // An extended test is confirmed first; nothing is queued meanwhile.
  const auto extended = session.requestSelfTest(page, SelfTestRequest::Extended);
  EXPECT_NE(extended.question.find("extended self-test"), std::string::npos);
  ASSERT_TRUE(extended.toConfirm);
  EXPECT_FALSE(extended.queued);

  const auto shortTest = session.requestSelfTest(page, SelfTestRequest::Short);
  ASSERT_TRUE(shortTest.queued);
  EXPECT_FALSE(shortTest.queued->drive.empty());
  EXPECT_NE(shortTest.status.find("a short self-test"), std::string::npos);
  // The disk sleeps: the view asks before it is woken.
  const Refreshed asleep = desk.refresh();
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(asleep.askToWake.size(), 1u);
  EXPECT_EQ(asleep.status, std::vector<std::string>{"said by the drive"});
  session.wakeForSelfTest(asleep.askToWake[0]);
  const Refreshed woken = desk.refresh();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[1].wakeIfAsleep);
  EXPECT_TRUE(woken.askToWake.empty());
  EXPECT_TRUE(woken.messages.empty());
}

TEST(DesktopSession, ToolTipIsClippedToWholeCharacters) {
  // "é" is two bytes and one UTF-16 unit; "😀" four bytes and two units; "…" one unit.
  struct Case {
    const char* shows;
    std::string text;
    std::size_t units;
    std::string clipped;
  };
  const Case cases[] = {
      {"within the limit: as it is", "sda 41 C\nsdb 38 C", 17, "sda 41 C\nsdb 38 C"},
      {"whole lines first, then the next cut with an ellipsis", "sda 41 C\nsdb 38 C", 12,
       "sda 41 C\nsd\u2026"},
      {"a two-byte letter counts once", "\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u00e9"},
      {"a two-byte letter is never split", "\u00e9\u00e9\u00e9\u00e9\u00e9", 4,
       "\u00e9\u00e9\u00e9\u2026"},
      {"a surrogate pair is never split", "ab\U0001F600cd", 4, "ab\u2026"},
      {"a surrogate pair counts twice", "\U0001F600\U0001F600", 4, "\U0001F600\U0001F600"},
      {"no room for a piece of the next line: the kept one ends with the ellipsis", "abcd\nefgh", 5,
       "abcd\u2026"},
      {"127 units of Windows' tip", std::string(200, 'x'), 127, std::string(126, 'x') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(clipToolTip(c.text, c.units), c.clipped);
  }
}

}  // namespace
}  // namespace korvane::desktop
