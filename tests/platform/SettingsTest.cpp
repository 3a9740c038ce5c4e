#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "AutoStart.h"
#include "Settings.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

QString Q(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsStore, ReadIntegerTakesOnlyDecimalNumbersThatFit) {
  struct Case {
    const char* stored;  // the text after "Value=" in the file
    int expected;        // the default is 7
  };
  const Case cases[] = {
      {"5", 5},
      {"-12", -12},
      {"+3", 3},
      {"0", 0},
      {"007", 7},
      {"  42  ", 42},
      {"\"9\"", 9},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 7},
      {"-2147483649", 7},
      {"99999999999999999999999", 7},
      {"", 7},
      {"-", 7},
      {"abc", 7},
      {"0x10", 7},
      {"$10", 7},
      {"1.5", 7},
      {"1e3", 7},
      {"5 minutes", 7},
      {"1, 2", 7},
      {"@Invalid()", 7},
      // Typed values are text here, never objects built from the file's bytes: this one made
      // Qt's own INI reader construct a picture and abort the program.
      {"@Variant(\\0\\0\\0\\x1)", 7},
      {"@ByteArray(5)", 7},
      {"5\r", 5},       // a line ending in CR LF
      {"\xd9\xa3", 7},  // ARABIC-INDIC DIGIT THREE
  };
  test::TempDir tmp;
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own per case: Qt keeps a parsed file per path and takes a rewrite of the
    // same size within the same second for the file it already read.
    const auto file = tmp.path() / ("k" + std::to_string(n++) + ".conf");
    writeText(file, std::string("[Main]\nValue=") + c.stored + "\n");
    const SettingsStore store(Q(file));
    EXPECT_EQ(store.readInteger("Main", "Value", 7), c.expected) << "stored: " << c.stored;
  }
}

TEST(SettingsStore, ReadBoolIsOnForAnyNonZeroNumber) {
  struct Case {
    std::optional<std::string> stored;  // nullopt: no such value
    bool defaultValue;
    bool expected;
  };
  const Case cases[] = {
      {"0", true, false},         {"00", true, false},          {"1", false, true},
      {"2", false, true},         {"-1", false, true},          {"yes", true, true},
      {"yes", false, false},      {"", false, false},           {"true", true, true},
      {std::nullopt, true, true}, {std::nullopt, false, false},
  };
  test::TempDir tmp;
  int n = 0;
  for (const Case& c : cases) {
    const auto file = tmp.path() / ("k" + std::to_string(n++) + ".conf");  // see above
    writeText(file, c.stored ? "[Main]\nFlag=" + *c.stored + "\n" : "[Main]\nOther=1\n");
    const SettingsStore store(Q(file));
    EXPECT_EQ(store.readBool("Main", "Flag", c.defaultValue), c.expected)
        << "stored: " << c.stored.value_or("(none)") << " default " << c.defaultValue;
  }
}

TEST(SettingsStore, WritesDecimalStringsIntoTheSectionCreatingTheFolder) {
  test::TempDir tmp;
  const auto file = tmp.path() / "config" / "Quibrant" / "Korvane.conf";
  {
    SettingsStore store(Q(file));
    store.writeInteger("Main", "UpdateTime", 17);
    store.writeInteger("Main", "Offset", -3);
    store.writeBool("Main", "ShowWarn", true);
    store.writeBool("Main", "PlayWarn", false);
    store.sync();
  }
  const std::string text = readText(file);
  EXPECT_NE(text.find("[Main]\n"), std::string::npos) << text;
  for (const char* line :
       {"\nUpdateTime=17\n", "\nOffset=-3\n", "\nShowWarn=1\n", "\nPlayWarn=0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;

  const SettingsStore again(Q(file));
  EXPECT_EQ(again.readInteger("Main", "UpdateTime", 1), 17);
  EXPECT_EQ(again.readInteger("Main", "Offset", 1), -3);
  EXPECT_TRUE(again.readBool("Main", "ShowWarn", false));
  EXPECT_FALSE(again.readBool("Main", "PlayWarn", true));
}

TEST(SettingsStore, UnusableFilesReadAsDefaultsAndWritesFailQuietly) {
  test::TempDir tmp;
  writeText(tmp.path() / "plain", "x");
  std::filesystem::create_directories(tmp.path() / "folder");
  const char junk[] = "\0\xff\xfe[Main\n=\n[[]]\nMain/=5\nUpdateTime\n\x01";
  writeText(tmp.path() / "junk.conf", std::string(junk, sizeof junk - 1));
  for (const auto& file :
       {tmp.path() / "folder", tmp.path() / "plain" / "k.conf", tmp.path() / "junk.conf"}) {
    SettingsStore store(Q(file));
    EXPECT_EQ(store.readInteger("Main", "UpdateTime", 1), 1) << file;
    store.writeInteger("Main", "UpdateTime", 9);
    store.sync();
  }
  EXPECT_EQ(readText(tmp.path() / "plain"), "x");
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ConfigLocation, FollowsXdgConfigHomeOrFallsBackToDotConfig) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expectedHome;
  };
  const Case cases[] = {
      {"/tmp/korvane-cfg", "/tmp/korvane-cfg"},      {"/tmp/korvane-cfg/", "/tmp/korvane-cfg"},
      {nullptr, "/nonexistent-home/.config"},        {"", "/nonexistent-home/.config"},
      {"relative/cfg", "/nonexistent-home/.config"},
  };
  // Only strings are computed here; nothing is read or written at these places.
  ScopedEnv home("HOME", "/nonexistent-home");
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const QString expected = QString::fromUtf8(c.expectedHome);
    EXPECT_EQ(defaultSettingsPath(), expected + "/Quibrant/Korvane.conf")
        << (c.xdg ? c.xdg : "unset");
    EXPECT_EQ(defaultAutostartDir(), expected + "/autostart") << (c.xdg ? c.xdg : "unset");
  }
}

}  // namespace
}  // namespace korvane::platform
