#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AutoStart.h"
#include "Settings.h"
#include "TForm2.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// The six option values as the controls hold them.
struct Options {
  int updateTime;
  int warnTemp;
  bool showWarn;
  bool playWarn;
  int whatToDo;
  bool autoRun;
  bool operator==(const Options&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Options& o) {
  return out << "{" << o.updateTime << ", " << o.warnTemp << ", " << o.showWarn << ", "
             << o.playWarn << ", " << o.whatToDo << ", " << o.autoRun << "}";
}

Options Read(const TForm2& form) {
  return {form.SpinEdit1->value(),          form.SpinEdit2->value(),
          form.CheckBox1->isChecked(),      form.CheckBox2->isChecked(),
          form.ComboBoxEx1->currentIndex(), form.CheckBox3->isChecked()};
}

const Options kDefaults{1, 45, true, true, 0, true};

// One start of the program as far as the options go: the settings file and the autostart folder
// below a temporary configuration home, the refresh timer running at its first period, and the
// dialog created with nothing loaded yet.
class OptionsDialog : public ::testing::Test {
 protected:
  fs::path SettingsFile() const { return tmp_.path() / "config" / "Quibrant" / "Korvane.conf"; }
  fs::path AutostartDir() const { return tmp_.path() / "config" / "autostart"; }
  fs::path Entry() const { return AutostartDir() / "korvane.desktop"; }

  void StoreText(const std::string& text) {
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile(), std::ios::binary) << text;
  }

  // Creates the store, the dialog and loads the settings, as the main window does at start-up.
  void Start(const fs::path& autostartDir) {
    timer_.start(60000);
    store_ = std::make_unique<platform::SettingsStore>(Q(SettingsFile()));
    autoStart_ = std::make_unique<platform::AutoStart>(Q(autostartDir), "/opt/korvane/korvane");
    form_ = std::make_unique<TForm2>(timer_, *autoStart_);
    form_->SetSettingsStore(store_.get());
    LoadSettings(*store_, *form_);
  }
  void Start() { Start(AutostartDir()); }

  // What a second start would read from the file.
  int StoredInteger(const char* name, int defaultValue) const {
    return platform::SettingsStore(Q(SettingsFile())).ReadInteger("Main", name, defaultValue);
  }

  test::TempDir tmp_;
  QTimer timer_;
  std::unique_ptr<platform::SettingsStore> store_;
  std::unique_ptr<platform::AutoStart> autoStart_;
  std::unique_ptr<TForm2> form_;
};

TEST_F(OptionsDialog, FreshUserGetsTheDefaultsAndTheAutostartEntry) {
  Start();
  EXPECT_EQ(Read(*form_), kDefaults);
  EXPECT_EQ(form_->WarnTemp(), 45);
  const AlarmOptions alarm = form_->CurrentAlarmOptions();
  EXPECT_EQ(alarm.WhatToDo, 0);
  EXPECT_TRUE(alarm.ShowWarn);
  EXPECT_TRUE(alarm.PlayWarn);
  EXPECT_EQ(timer_.interval(), 60000);
  EXPECT_TRUE(fs::is_regular_file(Entry()));
  EXPECT_EQ(form_->ComboBoxEx1->itemText(0), "Power ON");
  EXPECT_EQ(form_->ComboBoxEx1->itemText(1), "Power OFF");
}

TEST_F(OptionsDialog, StoredValuesAreReadWithBoundsAndDefaults) {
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
    form_.reset();
    store_.reset();
    fs::remove_all(tmp_.path() / "config");
    StoreText(std::string("[Main]\n") + c.stored);
    Start();
    EXPECT_EQ(Read(*form_), c.expected);
    EXPECT_EQ(timer_.interval(), c.timerInterval);
    EXPECT_EQ(fs::exists(Entry()), c.expected.autoRun);
  }
}

TEST_F(OptionsDialog, UnreadableSettingsFileGivesTheDefaults) {
  const char junk[] = "\0\xff[Main\nUpdateTime\n=7\n\x01";
  StoreText(std::string(junk, sizeof junk - 1));
  Start();
  EXPECT_EQ(Read(*form_), kDefaults);
}

TEST_F(OptionsDialog, AutoRunOffLeavesAnExistingEntryAlone) {
  fs::create_directories(AutostartDir());
  std::ofstream(Entry()) << "kept";
  StoreText("[Main]\nAutoRun=0\n");
  Start();
  EXPECT_FALSE(form_->CheckBox3->isChecked());
  EXPECT_TRUE(fs::exists(Entry()));
}

TEST_F(OptionsDialog, ChangingSpinEdit2AloneReappliesTheRefreshPeriod) {
  StoreText("[Main]\nUpdateTime=5\n");
  Start();
  timer_.setInterval(1234);
  form_->SpinEdit2->setValue(50);
  EXPECT_EQ(timer_.interval(), 300000);
  EXPECT_EQ(form_->WarnTemp(), 50);
}

TEST_F(OptionsDialog, CancelUndoesTheEditsThroughTheirHandlers) {
  Start();
  ASSERT_TRUE(fs::exists(Entry()));
  form_->CheckBox3->click();
  EXPECT_FALSE(fs::exists(Entry())) << "unticking deletes the entry at once";
  form_->SpinEdit1->setValue(7);
  EXPECT_EQ(timer_.interval(), 420000);

  form_->BitBtn2->click();
  EXPECT_TRUE(form_->CheckBox3->isChecked());
  EXPECT_TRUE(fs::exists(Entry())) << "the reload writes the entry again";
  EXPECT_EQ(form_->SpinEdit1->value(), 1);
  EXPECT_EQ(timer_.interval(), 60000);
  EXPECT_FALSE(fs::exists(SettingsFile())) << "Cancel stores nothing";
}

TEST_F(OptionsDialog, ClosingKeepsTheEditUnsavedAndEscapeCancels) {
  struct Case {
    const char* how;
    bool escape;
    int warnTempAfter;
  };
  const Case cases[] = {{"close button", false, 30}, {"Escape", true, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StoreText("[Main]\nWarnTemp=50\n");
    Start();
    form_->show();
    form_->SpinEdit2->setValue(30);
    if (c.escape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form_.get(), &escape);
    } else {
      form_->close();
    }
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->WarnTemp(), c.warnTempAfter) << "what the next refresh compares against";
    EXPECT_EQ(StoredInteger("WarnTemp", 0), 50);
  }
  // At exit the main window saves what the controls hold.
  form_->SpinEdit2->setValue(30);
  SaveSettings(*store_, *form_);
  EXPECT_EQ(StoredInteger("WarnTemp", 0), 30);
}

TEST_F(OptionsDialog, OkStoresAllSixValuesAndASecondStartReadsThemBack) {
  Start();
  const Options edited{17, 61, false, true, 1, false};
  form_->SpinEdit1->setValue(edited.updateTime);
  form_->SpinEdit2->setValue(edited.warnTemp);
  form_->CheckBox1->setChecked(edited.showWarn);
  form_->CheckBox2->setChecked(edited.playWarn);
  form_->ComboBoxEx1->setCurrentIndex(edited.whatToDo);
  form_->CheckBox3->setChecked(edited.autoRun);
  form_->show();
  form_->BitBtn1->click();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(form_->result(), QDialog::Accepted);

  std::ifstream in(SettingsFile());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* line : {"[Main]\n", "UpdateTime=17\n", "WarnTemp=61\n", "ShowWarn=0\n",
                           "PlayWarn=1\n", "WhatToDo=1\n", "AutoRun=0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;

  form_.reset();
  store_.reset();
  Start();
  EXPECT_EQ(Read(*form_), edited);
  EXPECT_EQ(timer_.interval(), 17 * 60000);
}

TEST_F(OptionsDialog, AnEntryThatCannotBeWrittenUnticksTheBoxSilently) {
  std::ofstream(tmp_.path() / "plain") << "x";
  Start(tmp_.path() / "plain" / "autostart");
  EXPECT_FALSE(form_->CheckBox3->isChecked());
  form_->CheckBox3->click();
  EXPECT_FALSE(form_->CheckBox3->isChecked());
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible()) << "nothing is reported: " << w->metaObject()->className();
}

}  // namespace
}  // namespace korvane
