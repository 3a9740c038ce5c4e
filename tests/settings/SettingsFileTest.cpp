// The options file without a toolkit: its text as the program has always written it, changes
// merged into what another program wrote meanwhile, and the per-drive limits kept by identity.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DriveLimits.h"
#include "IniDocument.h"
#include "SettingsFile.h"
#include "TempDir.h"

namespace korvane::settings {
namespace {

namespace fs = std::filesystem;
using test::readFile;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(IniDocument, TheFileKeepsItsBytes) {
  // As the program has always written it: sections and names in order, a blank line between
  // sections, names before any section under [General].
  const std::string text =
      "[General]\nLoose=1\n\n[Main]\nAutoRun=1\nKeepHistory=1\nPlayWarn=1\nShowWarn=1\n"
      "UpdateTime=1\nWakeDisks=0\nWarnTemp=45\nWhatToDo=0\n";
  EXPECT_EQ(IniDocument::parse(text).text(), text);
  // What a hand-edited file may hold reads alike; what is written is the tidy form.
  const IniDocument edited = IniDocument::parse(
      "; a comment\r\nLoose = 1\r\n# another\n\n[ Main ]\nWarnTemp= \"50\" \nbroken line\n=5\n"
      "WarnTemp=55\n[]\nOther=2\n");
  EXPECT_EQ(edited.value("Main", "WarnTemp"), "55");  // the later line wins
  EXPECT_EQ(edited.value("General", "Loose"), "1");
  EXPECT_EQ(edited.value("General", "Other"), "2");
  EXPECT_EQ(edited.text(), "[General]\nLoose=1\nOther=2\n\n[Main]\nWarnTemp=55\n");
  // A line break inside a value cannot make a line of its own.
  IniDocument forged;
  forged.set("Main", "Name", "a\n[Main]\nWarnTemp=120\r");
  EXPECT_EQ(forged.text(), "[Main]\nName=a [Main] WarnTemp=120 \n");
}

TEST(SettingsFile, SyncMergesItsChangesIntoWhatIsThereNow) {
  test::TempDir dir;
  const fs::path path = dir.path() / "Quibrant/Korvane.conf";
  SettingsFile file(path);
  EXPECT_EQ(file.readInteger("Main", "WarnTemp", 45), 45);
  EXPECT_EQ(file.sync(), 0);
  EXPECT_FALSE(fs::exists(path)) << "nothing changed, nothing written";
  file.writeInteger("Main", "WarnTemp", 50);
  file.writeBool("Main", "WakeDisks", true);
  ASSERT_EQ(file.sync(), 0);  // the folder is made
  EXPECT_EQ(readFile(path), "[Main]\nWakeDisks=1\nWarnTemp=50\n");

  // Another program (or the user's editor) changes the file meanwhile: its values stay, ours win
  // where both wrote.
  writeText(path, "[Main]\nWakeDisks=1\nWarnTemp=60\nUpdateTime=5\n");
  file.writeInteger("Main", "WarnTemp", 55);
  file.remove("Main", "WakeDisks");
  ASSERT_EQ(file.sync(), 0);
  EXPECT_EQ(readFile(path), "[Main]\nUpdateTime=5\nWarnTemp=55\n");
  EXPECT_EQ(file.readInteger("Main", "UpdateTime", 1), 5);

  // A folder where the file should be: the error, and the change is still pending.
  SettingsFile blocked(dir.path() / "folder");
  fs::create_directory(dir.path() / "folder");
  blocked.writeInteger("Main", "WarnTemp", 50);
  EXPECT_NE(blocked.sync(), 0);
  EXPECT_EQ(blocked.readInteger("Main", "WarnTemp", 45), 50);
}

TEST(SettingsFile, ItsPlaceFollowsTheBaseDirectoryRules) {
  const auto at = [](std::optional<std::string> config, std::optional<std::string> home) {
    return defaultSettingsPath([=](const std::string& name) {
      return name == "XDG_CONFIG_HOME" ? config : name == "HOME" ? home : std::nullopt;
    });
  };
  EXPECT_EQ(at("/c", "/h"), fs::path("/c/Quibrant/Korvane.conf"));
  EXPECT_EQ(at("relative", "/h"), fs::path("/h/.config/Quibrant/Korvane.conf"));
  EXPECT_EQ(at("", "/h"), fs::path("/h/.config/Quibrant/Korvane.conf"));
  EXPECT_EQ(at(std::nullopt, std::nullopt), std::nullopt);
}

TEST(DriveLimits, NamesKeepEveryDriveApartAndCannotBreakTheFile) {
  const DriveIdentity cases[] = {
      {"nvme", "Samsung SSD 980 PRO 1TB", "S5GXNF0R100001"},
      {"ata", "WDC WD5000AAKS-00V1A0", "WD-WCAT00000001"},
      // A drive's strings hold what the file uses: separators, sections, line breaks, escapes.
      {"ata", "A:B=C [Main]\nWarnTemp=1; #%41", "S/N\\\"1\xe9"},
      {"ata", "", "ONLY SERIAL"},
      {"nvme", "ONLY MODEL", ""},
  };
  for (const auto& identity : cases) {
    const std::string key = driveKey(identity);
    EXPECT_EQ(key.find_first_of("=[]\n\r;# /\\\""), std::string::npos) << key;
    EXPECT_EQ(parseDriveKey(key), identity) << key;
  }
  EXPECT_EQ(driveKey(cases[0]), "nvme:Samsung%20SSD%20980%20PRO%201TB:S5GXNF0R100001");
  // Names this program did not write are not drives.
  for (const char* name : {"ata:X", "usb:X:Y", "ata::", "ata:%4:Y", "ata:%zz:Y", "ata:a b:Y"})
    EXPECT_EQ(parseDriveKey(name), std::nullopt) << name;
}

TEST(DriveLimits, TheOptionsAndEachDrivesOwnValueAreReadAndWrittenBack) {
  test::TempDir dir;
  const fs::path path = dir.path() / "Korvane.conf";
  writeText(path,
            "[DriveLimits]\nnvme:M:S=75\nata:M:S=0\nata:N:T=121\nata:O:U=x\nnot-a-drive=50\n"
            "ata:P:V=60\n\n[Main]\nWarnTemp=500\n");
  SettingsFile file(path);
  const LimitSettings read = readLimitSettings(file);
  EXPECT_EQ(read.criticalTemperature, 120);  // kept to 1..120
  const std::map<DriveIdentity, int> expected{{{"nvme", "M", "S"}, 75},
                                                      {{"ata", "P", "V"}, 60}};
  EXPECT_EQ(read.perDrive, expected);

  std::map<DriveIdentity, int> changed{{{"ata", "P", "V"}, 58}, {{"ata", "Q", "W"}, 40}};
  writeDriveLimits(file, changed);
  ASSERT_EQ(file.sync(), 0);
  EXPECT_EQ(readFile(path), "[DriveLimits]\nata:P:V=58\nata:Q:W=40\n\n[Main]\nWarnTemp=500\n");
  EXPECT_EQ(readLimitSettings(SettingsFile(path)).perDrive, changed);
  EXPECT_EQ(readLimitSettings(SettingsFile(dir.path() / "absent")).criticalTemperature, 45);
}

}  // namespace
}  // namespace korvane::settings
