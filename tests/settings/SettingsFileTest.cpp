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
  const std::map<DriveIdentity, int> expected{{{"nvme", "M", "S"}, 75}, {{"ata", "P", "V"}, 60}};
  EXPECT_EQ(read.perDrive, expected);

  std::map<DriveIdentity, int> changed{{{"ata", "P", "V"}, 58}, {{"ata", "Q", "W"}, 40}};
  writeDriveLimits(file, changed);
  ASSERT_EQ(file.sync(), 0);
  EXPECT_EQ(readFile(path), "[DriveLimits]\nata:P:V=58\nata:Q:W=40\n\n[Main]\nWarnTemp=500\n");
  EXPECT_EQ(readLimitSettings(SettingsFile(path)).perDrive, changed);
  EXPECT_EQ(readLimitSettings(SettingsFile(dir.path() / "absent")).criticalTemperature, 45);
}

TEST(DriveIdentity, WhatTellsADriveApart) {
  const std::string wwn = "naa.5000c500a1b2c3d4";
  struct Case {
    const char* shows;
    DriveIdentity a, b;
    bool same;
  };
  const Case cases[] = {
      {"one World Wide Name under other model and serial texts: one drive",
       {"ata", "M", "S", wwn},
       {"ata", "M2", "S2", wwn},
       true},
      {"two World Wide Names with the same model and serial (a cloned serial): two drives",
       {"ata", "M", "S", wwn},
       {"ata", "M", "S", "naa.5000c500a1b2c3d5"},
       false},
      {"a name and none, same model and serial: two keys (formerIdentity links them)",
       {"ata", "M", "S", wwn},
       {"ata", "M", "S"},
       false},
      {"no name: the serial decides, the port does not",
       {"ata", "M", "S", "", "usb-1"},
       {"ata", "M", "S", "", "usb-2"},
       true},
      {"neither name nor serial: the port decides",
       {"ata", "M", "", "", "usb-1"},
       {"ata", "M", "", "", "usb-2"},
       false},
      {"neither name nor serial, one port unknown: two keys",
       {"ata", "M", "", "", "usb-1"},
       {"ata", "M", ""},
       false},
      {"the same name on drives of two kinds",
       {"ata", "M", "S", wwn},
       {"nvme", "M", "S", wwn},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(c.a == c.b, c.same);
    // The order agrees with the equality, both ways: a map holds one entry per drive.
    EXPECT_EQ(!(c.a < c.b) && !(c.b < c.a), c.same);
    std::map<DriveIdentity, int> map{{c.a, 1}};
    map.emplace(c.b, 2);
    EXPECT_EQ(map.size(), c.same ? 1u : 2u);
  }
  // What each was kept by before names and ports told drives apart.
  EXPECT_EQ(formerIdentity({"ata", "M", "S", wwn}), (DriveIdentity{"ata", "M", "S"}));
  EXPECT_EQ(formerIdentity({"ata", "M", "", "", "usb-1"}), (DriveIdentity{"ata", "M", ""}));
  EXPECT_EQ(formerIdentity({"ata", "M", "S", "", "usb-1"}), std::nullopt) << "kept so still";
  EXPECT_EQ(formerIdentity({"ata", "", "", wwn}), std::nullopt) << "nothing to tell apart";
  EXPECT_TRUE(isIdentifiable({"ata", "", "", wwn}));
  EXPECT_FALSE(isIdentifiable({"ata", "", "", "", "usb-1"}));
}

TEST(DriveLimits, NamesOfDrivesKnownByWorldWideNameOrPortCannotBeTakenForOlderOnes) {
  struct Case {
    const char* shows;
    DriveIdentity identity;
    std::string key;
  };
  const Case cases[] = {
      {"a serial number and no World Wide Name: the name as it always was, port or not",
       {"ata", "WDC WD5000AAKS-00V1A0", "WD-WCAT00000001", "", "pci-0000:00:1f.2-ata-1"},
       "ata:WDC%20WD5000AAKS-00V1A0:WD-WCAT00000001"},
      {"an ATA World Wide Name as a fourth field",
       {"ata", "ST4000DM004-2CV104", "ZFN0ABCD", "naa.5000c500a1b2c3d4", "usb-1"},
       "ata:ST4000DM004-2CV104:ZFN0ABCD:naa.5000c500a1b2c3d4"},
      {"an NVMe EUI-64",
       {"nvme", "M", "S", "eui.0025385b71b07e2f"},
       "nvme:M:S:eui.0025385b71b07e2f"},
      {"an NVMe NGUID",
       {"nvme", "M", "S", "eui.0025385b71b07e2f6e1d440102030405"},
       "nvme:M:S:eui.0025385b71b07e2f6e1d440102030405"},
      {"a name alone", {"ata", "", "", "naa.5000c500a1b2c3d4"}, "ata:::naa.5000c500a1b2c3d4"},
      {"a bridge without serial: its port, encoded like the rest",
       {"ata", "USB DISK", "", "", "pci-0000:00:14.0-usb-0:2:1.0"},
       "ata:USB%20DISK::port.pci-0000%3A00%3A14.0-usb-0%3A2%3A1.0"},
      {"a port holding what the file uses",
       {"ata", "M", "", "", "a:b=c\n[Main]; #%"},
       "ata:M::port.a%3Ab%3Dc%0A%5BMain%5D%3B%20%23%25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(driveKey(c.identity), c.key);
    const auto parsed = parseDriveKey(c.key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.identity);
    EXPECT_EQ(parsed->wwn, c.identity.wwn);
    EXPECT_EQ(parsed->model, c.identity.model);
    EXPECT_EQ(parsed->serial, c.identity.serial);
  }
  // Names this program would not have written: each is nothing.
  const struct {
    const char* shows;
    const char* key;
  } refused[] = {
      {"a World Wide Name in capitals", "ata:M:S:naa.5000C500A1B2C3D4"},
      {"an NAA other than 5", "ata:M:S:naa.6000c500a1b2c3d4"},
      {"an all-zero identifier", "ata:M:S:naa.5000000000000000"},
      {"an all-one EUI-64", "nvme:M:S:eui.ffffffffffffffff"},
      {"a short name", "ata:M:S:naa.5000c500"},
      {"an NAA with 32 digits", "ata:M:S:naa.5000c500a1b2c3d45000c500a1b2c3d4"},
      {"an empty fourth field", "ata:M:S:"},
      {"a fifth field", "ata:M:S:naa.5000c500a1b2c3d4:x"},
      {"a port beside a serial number (the serial keys such a drive)", "ata:M:S:port.usb-1"},
      {"an empty port", "ata:M::port."},
      {"a port not encoded", "ata:M::port.a b"},
      {"something else as fourth field", "ata:M:S:wwn"},
      {"a byte encoded that is written as it is", "ata:%41:S"},
  };
  for (const auto& r : refused) EXPECT_EQ(parseDriveKey(r.key), std::nullopt) << r.shows;
}

TEST(DriveLimits, AFormerLineAppliesToTheDriveNowKnownByNameOrPortAndMovesToIt) {
  test::TempDir dir;
  const fs::path path = dir.path() / "Korvane.conf";
  // As a version that keyed drives by kind, model and serial alone left it.
  writeText(path,
            "[DriveLimits]\nata:ST4000DM004-2CV104:ZFN0ABCD=50\nata:USB%20DISK:=47\n"
            "nvme:M:S=44\nnvme:SHARED:S1=43\n");
  SettingsFile file(path);
  LimitSettings read = readLimitSettings(file);
  const DriveIdentity named{"ata", "ST4000DM004-2CV104", "ZFN0ABCD", "naa.5000c500a1b2c3d4"};
  const DriveIdentity bridge1{"ata", "USB DISK", "", "", "usb-1"};
  const DriveIdentity bridge2{"ata", "USB DISK", "", "", "usb-2"};
  const DriveIdentity plain{"nvme", "M", "S"};
  // A drive named by a World Wide Name whose former name is also a drive of this refresh.
  const DriveIdentity cloned{"nvme", "SHARED", "S1", "eui.0025385b71b07e2f"};
  const DriveIdentity shared{"nvme", "SHARED", "S1"};
  EXPECT_EQ(findDriveLimit(read.perDrive, named), 50);
  EXPECT_EQ(findDriveLimit(read.perDrive, bridge2), 47);
  EXPECT_EQ(findDriveLimit(read.perDrive, plain), 44);

  const std::vector<DriveIdentity> refresh{named, bridge1, bridge2, plain, cloned, shared};
  EXPECT_TRUE(adoptFormerNames(read.perDrive, refresh));
  const std::map<DriveIdentity, int> adopted{
      {named, 50}, {bridge1, 47}, {bridge2, 47}, {plain, 44}, {shared, 43}};
  EXPECT_EQ(read.perDrive, adopted);
  EXPECT_EQ(findDriveLimit(read.perDrive, cloned), 43) << "found by its former name still";
  EXPECT_FALSE(adoptFormerNames(read.perDrive, refresh)) << "nothing left to move";

  // The next write keeps them by their new names.
  writeDriveLimits(file, read.perDrive);
  ASSERT_EQ(file.sync(), 0);
  EXPECT_EQ(readFile(path),
            "[DriveLimits]\nata:ST4000DM004-2CV104:ZFN0ABCD:naa.5000c500a1b2c3d4=50\n"
            "ata:USB%20DISK::port.usb-1=47\nata:USB%20DISK::port.usb-2=47\nnvme:M:S=44\n"
            "nvme:SHARED:S1=43\n");
  EXPECT_EQ(readLimitSettings(SettingsFile(path)).perDrive, adopted);
}

}  // namespace
}  // namespace korvane::settings
