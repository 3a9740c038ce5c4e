#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AutoStart.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "QtRefreshTimer.h"
#include "Settings.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// The six option values as the controls hold them.
struct Options {
  int refreshMinutes;
  int criticalTemperature;
  bool showBalloon;
  bool playSound;
  int criticalAction;
  bool runAtStartup;
  bool operator==(const Options&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Options& o) {
  return out << "{" << o.refreshMinutes << ", " << o.criticalTemperature << ", " << o.showBalloon
             << ", " << o.playSound << ", " << o.criticalAction << ", " << o.runAtStartup << "}";
}

Options read(const OptionsDialog& dialog) {
  return {dialog.refreshMinutesBox()->value(),        dialog.criticalTemperatureBox()->value(),
          dialog.showBalloonBox()->isChecked(),       dialog.playSoundBox()->isChecked(),
          dialog.criticalActionBox()->currentIndex(), dialog.runAtStartupBox()->isChecked()};
}

const Options kDefaults{1, 45, true, true, 0, true};

// One start of the program as far as the options go: the settings file and the autostart folder
// below a temporary configuration home, the refresh timer running at its first period, the
// options loaded, and the dialog built on them as on its first opening.
class OptionsDialogTest : public ::testing::Test {
 protected:
  fs::path settingsFile() const { return tmp_.path() / "config" / "Quibrant" / "Korvane.conf"; }
  fs::path autostartDir() const { return tmp_.path() / "config" / "autostart"; }
  fs::path entry() const { return autostartDir() / "korvane.desktop"; }

  void storeText(const std::string& text) {
    fs::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile(), std::ios::binary) << text;
  }

  // Creates the store and the options and loads the settings, as the main window does at
  // start-up; then builds the dialog, as the first Options command does.
  void start(const fs::path& autostartDir) {
    dialog_.reset();
    timer_.start(60000);
    store_ = std::make_unique<platform::SettingsStore>(Q(settingsFile()));
    autoStart_ = std::make_unique<platform::AutoStart>(Q(autostartDir), "/bin/true");
    options_ = std::make_unique<desktop::OptionsModel>(timerPeriod_, *autoStart_);
    loadSettings(store_->file(), *options_);
    dialog_ = std::make_unique<OptionsDialog>(*options_);
    dialog_->setSettingsStore(&store_->file());
  }
  void start() { start(autostartDir()); }

  // What a second start would read from the file.
  int storedInteger(const char* name, int defaultValue) const {
    return platform::SettingsStore(Q(settingsFile())).readInteger("Main", name, defaultValue);
  }

  test::TempDir tmp_;
  QTimer timer_;
  platform::QtRefreshTimer timerPeriod_{timer_};
  std::unique_ptr<platform::SettingsStore> store_;
  std::unique_ptr<platform::AutoStart> autoStart_;
  std::unique_ptr<desktop::OptionsModel> options_;
  std::unique_ptr<OptionsDialog> dialog_;
};

TEST_F(OptionsDialogTest, FreshUserGetsTheDefaultsAndTheAutostartEntry) {
  start();
  EXPECT_EQ(read(*dialog_), kDefaults);
  EXPECT_EQ(options_->criticalTemperature(), 45);
  const AlarmOptions alarm = options_->alarmOptions();
  EXPECT_EQ(alarm.criticalAction, CriticalAction::KeepRunning);
  EXPECT_TRUE(alarm.showBalloon);
  EXPECT_TRUE(alarm.playSound);
  EXPECT_EQ(timer_.interval(), 60000);
  EXPECT_TRUE(fs::is_regular_file(entry()));
  EXPECT_EQ(dialog_->criticalActionBox()->itemText(0), "Power ON");
  EXPECT_EQ(dialog_->criticalActionBox()->itemText(1), "Power OFF");
}

TEST_F(OptionsDialogTest, StoredValuesAreReadWithBoundsAndDefaults) {
  struct Case {
    const char* stored;  // the [Main] section's lines
    Options expected;
    int timerInterval;
  };
  const Case cases[] = {
      {"UpdateTime=5\n", {5, 45, true, true, 0, true}, 300000},
      {"UpdateTime=0\nWarnTemp=-5\n", {1, 1, true, true, 0, true}, 60000},
      {"UpdateTime=999\nWarnTemp=121\n", {120, 120, true, true, 0, true}, 7200000},
      {"UpdateTime=2147483648\nWarnTemp=4x\nShowWarn=on\nPlayWarn=\nWhatToDo=one\nAutoRun=0x0\n",
       kDefaults, 60000},
      {"ShowWarn=0\nPlayWarn=-3\nWhatToDo=1\n", {1, 45, false, true, 1, true}, 60000},
      {"WhatToDo=2\n", kDefaults, 60000},
      {"WhatToDo=-1\n", kDefaults, 60000},
      {"UpdateTime=120\nWarnTemp=1\nShowWarn=0\nPlayWarn=0\nWhatToDo=1\nAutoRun=0\n",
       {120, 1, false, false, 1, false},
       7200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    dialog_.reset();
    store_.reset();
    fs::remove_all(tmp_.path() / "config");
    storeText(std::string("[Main]\n") + c.stored);
    start();
    EXPECT_EQ(read(*dialog_), c.expected);
    EXPECT_EQ(timer_.interval(), c.timerInterval);
    EXPECT_EQ(fs::exists(entry()), c.expected.runAtStartup);
  }
}

TEST_F(OptionsDialogTest, UnreadableSettingsFileGivesTheDefaults) {
  const char junk[] = "\0\xff[Main\nUpdateTime\n=7\n\x01";
  storeText(std::string(junk, sizeof junk - 1));
  start();
  EXPECT_EQ(read(*dialog_), kDefaults);
}

TEST_F(OptionsDialogTest, AutoRunOffLeavesAnExistingEntryAlone) {
  fs::create_directories(autostartDir());
  std::ofstream(entry()) << "kept";
  storeText("[Main]\nAutoRun=0\n");
  start();
  EXPECT_FALSE(dialog_->runAtStartupBox()->isChecked());
  EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(OptionsDialogTest, OnlyANewRefreshPeriodRestartsTheCountdown) {
  storeText("[Main]\nUpdateTime=5\n");
  start();
  ASSERT_TRUE(timer_.isActive());
  // A period the timer was given elsewhere is set back to the refresh time.
  timer_.setInterval(1234);
  dialog_->criticalTemperatureBox()->setValue(50);
  EXPECT_EQ(timer_.interval(), 300000);
  EXPECT_EQ(options_->criticalTemperature(), 50);

  // With the period unchanged, an edit of the critical temperature keeps the countdown running.
  // (A precise timer, so that its remaining time is not rounded.)
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.start(300000);
  QThread::msleep(400);
  dialog_->criticalTemperatureBox()->setValue(55);
  EXPECT_EQ(options_->criticalTemperature(), 55);
  EXPECT_LE(timer_.remainingTime(), 300000 - 350) << "the countdown was restarted";

  // A new period starts the countdown anew.
  dialog_->refreshMinutesBox()->setValue(6);
  EXPECT_EQ(timer_.interval(), 360000);
  EXPECT_GT(timer_.remainingTime(), 360000 - 300);
}

TEST_F(OptionsDialogTest, CancelUndoesTheEditsThroughTheirHandlers) {
  start();
  ASSERT_TRUE(fs::exists(entry()));
  dialog_->runAtStartupBox()->click();
  EXPECT_FALSE(fs::exists(entry())) << "unticking deletes the entry at once";
  dialog_->refreshMinutesBox()->setValue(7);
  EXPECT_EQ(timer_.interval(), 420000);

  dialog_->cancelButton()->click();
  EXPECT_TRUE(dialog_->runAtStartupBox()->isChecked());
  EXPECT_TRUE(fs::exists(entry())) << "the reload writes the entry again";
  EXPECT_EQ(dialog_->refreshMinutesBox()->value(), 1);
  EXPECT_EQ(timer_.interval(), 60000);
  EXPECT_FALSE(fs::exists(settingsFile())) << "Cancel stores nothing";
}

TEST_F(OptionsDialogTest, ClosingKeepsTheEditUnsavedAndEscapeCancels) {
  struct Case {
    const char* how;
    bool escape;
    int warnTempAfter;
  };
  const Case cases[] = {{"close button", false, 30}, {"Escape", true, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    storeText("[Main]\nWarnTemp=50\n");
    start();
    dialog_->show();
    dialog_->criticalTemperatureBox()->setValue(30);
    if (c.escape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog_.get(), &escape);
    } else {
      dialog_->close();
    }
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(options_->criticalTemperature(), c.warnTempAfter)
        << "what the next refresh compares against";
    EXPECT_EQ(storedInteger("WarnTemp", 0), 50);
  }
  // At exit the main window saves what the controls hold.
  dialog_->criticalTemperatureBox()->setValue(30);
  saveSettings(store_->file(), *options_);
  EXPECT_EQ(storedInteger("WarnTemp", 0), 30);
}

TEST_F(OptionsDialogTest, OkStoresAllSixValuesAndASecondStartReadsThemBack) {
  start();
  const Options edited{17, 61, false, true, 1, false};
  dialog_->refreshMinutesBox()->setValue(edited.refreshMinutes);
  dialog_->criticalTemperatureBox()->setValue(edited.criticalTemperature);
  dialog_->showBalloonBox()->setChecked(edited.showBalloon);
  dialog_->playSoundBox()->setChecked(edited.playSound);
  dialog_->criticalActionBox()->setCurrentIndex(edited.criticalAction);
  dialog_->runAtStartupBox()->setChecked(edited.runAtStartup);
  dialog_->show();
  dialog_->okButton()->click();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);

  std::ifstream in(settingsFile());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* line : {"[Main]\n", "UpdateTime=17\n", "WarnTemp=61\n", "ShowWarn=0\n",
                           "PlayWarn=1\n", "WhatToDo=1\n", "AutoRun=0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;

  dialog_.reset();
  store_.reset();
  start();
  EXPECT_EQ(read(*dialog_), edited);
  EXPECT_EQ(timer_.interval(), 17 * 60000);
}

TEST_F(OptionsDialogTest, WakeSleepingDisksIsOffByDefaultAndStoredAsZeroOrOne) {
  start();
  EXPECT_FALSE(options_->wakeDisks());
  EXPECT_FALSE(dialog_->wakeDisksBox()->isChecked());
  EXPECT_EQ(dialog_->wakeDisksBox()->text(), "Wake sleeping disks to read them");
  // The box fits its text inside the dialog.
  EXPECT_GE(dialog_->wakeDisksBox()->width(), dialog_->wakeDisksBox()->sizeHint().width());
  EXPECT_LE(dialog_->wakeDisksBox()->geometry().right(), dialog_->width());
  EXPECT_LE(dialog_->okButton()->geometry().bottom(), dialog_->height());
  EXPECT_GT(dialog_->okButton()->geometry().top(), dialog_->wakeDisksBox()->geometry().bottom());

  dialog_->wakeDisksBox()->setChecked(true);
  EXPECT_TRUE(options_->wakeDisks());  // at once, as every control
  dialog_->show();
  dialog_->okButton()->click();
  std::ifstream in(settingsFile());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("WakeDisks=1\n"), std::string::npos) << text;
  for (const char* key :
       {"UpdateTime=", "WarnTemp=", "ShowWarn=", "PlayWarn=", "WhatToDo=", "AutoRun="})
    EXPECT_NE(text.find(key), std::string::npos) << key;

  dialog_.reset();
  store_.reset();
  start();
  EXPECT_TRUE(options_->wakeDisks());
  EXPECT_TRUE(dialog_->wakeDisksBox()->isChecked());
  // Cancel goes back to the stored value.
  dialog_->wakeDisksBox()->setChecked(false);
  dialog_->cancelButton()->click();
  EXPECT_TRUE(options_->wakeDisks());

  // Values other than 0 and 1 as the other switches read them.
  for (const auto& [stored, want] : {std::pair{"WakeDisks=0\n", false},
                                     {"WakeDisks=7\n", true},
                                     {"WakeDisks=yes\n", false},
                                     {"", false}}) {
    SCOPED_TRACE(stored);
    dialog_.reset();
    store_.reset();
    fs::remove_all(tmp_.path() / "config");
    storeText(std::string("[Main]\n") + stored);
    start();
    EXPECT_EQ(options_->wakeDisks(), want);
  }
}

// "Keep temperature history": on for a fresh user and for a settings file written before the key
// existed; stored as 0 or 1 in [Main]; its box edits the option at once, and OK stores it.
TEST_F(OptionsDialogTest, KeepHistoryIsOnByDefaultAndStoredAsZeroOrOne) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no settings file
    bool expected;
  };
  const Case cases[] = {
      {"fresh user", nullptr, true},
      {"file from before the key", "[Main]\nUpdateTime=5\n", true},
      {"turned off", "[Main]\nKeepHistory=0\n", false},
      {"turned on", "[Main]\nKeepHistory=1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialog_.reset();
    store_.reset();
    fs::remove_all(settingsFile().parent_path());
    if (c.file) storeText(c.file);
    start();
    EXPECT_EQ(options_->keepHistory(), c.expected);
    EXPECT_EQ(dialog_->keepHistoryBox()->isChecked(), c.expected);
    EXPECT_EQ(dialog_->keepHistoryBox()->text(), "Keep temperature history");
  }

  dialog_->keepHistoryBox()->setChecked(false);  // acts at once, before OK
  EXPECT_FALSE(options_->keepHistory());
  dialog_->okButton()->click();
  EXPECT_EQ(storedInteger("KeepHistory", -1), 0);
  dialog_->keepHistoryBox()->setChecked(true);
  dialog_->okButton()->click();
  EXPECT_EQ(storedInteger("KeepHistory", -1), 1);
}

// The options act without the dialog: loading sets the timer and writes the entry with no widget
// built; the dialog built afterwards shows what was loaded, and its edits act at once.
TEST_F(OptionsDialogTest, OptionsActBeforeTheDialogExistsAndTheDialogEditsThem) {
  storeText("[Main]\nUpdateTime=3\nWarnTemp=55\nPlayWarn=0\nWhatToDo=1\n");
  store_ = std::make_unique<platform::SettingsStore>(Q(settingsFile()));
  autoStart_ = std::make_unique<platform::AutoStart>(Q(autostartDir()), "/bin/true");
  desktop::OptionsModel options(timerPeriod_, *autoStart_);
  loadSettings(store_->file(), options);
  EXPECT_TRUE(QApplication::allWidgets().isEmpty());
  EXPECT_EQ(timer_.interval(), 180000);
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_EQ(options.criticalTemperature(), 55);
  const AlarmOptions alarm = options.alarmOptions();
  EXPECT_EQ(alarm.criticalAction, CriticalAction::PowerOff);
  EXPECT_TRUE(alarm.showBalloon);
  EXPECT_FALSE(alarm.playSound);

  {
    OptionsDialog dialog(options);
    EXPECT_EQ(read(dialog), (Options{3, 55, true, false, 1, true}));
    dialog.refreshMinutesBox()->setValue(9);
    EXPECT_EQ(timer_.interval(), 540000);
    dialog.showBalloonBox()->setChecked(false);
    dialog.criticalActionBox()->setCurrentIndex(0);
    dialog.runAtStartupBox()->setChecked(false);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(options.refreshMinutes(), 9);
    EXPECT_FALSE(options.showBalloon());
    EXPECT_EQ(options.criticalAction(), CriticalAction::KeepRunning);
    EXPECT_FALSE(options.runAtStartup());
    // A reload outside the dialog shows in its controls.
    loadSettings(store_->file(), options);
    EXPECT_EQ(read(dialog), (Options{3, 55, true, false, 1, true}));
  }
  // The dialog gone, the options still work.
  options.setRefreshMinutes(4);
  EXPECT_EQ(timer_.interval(), 240000);
}

TEST_F(OptionsDialogTest, AnEntryThatCannotBeWrittenUnticksTheBoxSilently) {
  std::ofstream(tmp_.path() / "plain") << "x";
  start(tmp_.path() / "plain" / "autostart");
  EXPECT_FALSE(dialog_->runAtStartupBox()->isChecked());
  dialog_->runAtStartupBox()->click();
  EXPECT_FALSE(dialog_->runAtStartupBox()->isChecked());
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible()) << "nothing is reported: " << w->metaObject()->className();
}

}  // namespace
}  // namespace korvane
