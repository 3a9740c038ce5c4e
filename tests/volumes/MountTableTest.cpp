#include <gtest/gtest.h>

#include "MountTable.h"

namespace korvane::volumes {
namespace {

TEST(VolumeMountTable, DecodesOctalEscapesOnly) {
  const struct {
    const char* field;
    std::string decoded;
  } cases[] = {
      {"/media/My\\040Disk", "/media/My Disk"},
      {"/mnt/a\\011b\\012c", "/mnt/a\tb\nc"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"},
      {"/mnt/caf\xE9", "/mnt/caf\xE9"},  // other bytes stand as the kernel wrote them
      {"/mnt/\\400", "/mnt/\\400"},      // above \377: no escape
      {"/mnt/\\08", "/mnt/\\08"},
      {"/mnt/\\04", "/mnt/\\04"},
      {"/mnt/end\\", "/mnt/end\\"},
      {"\\000", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeMountField(c.field), c.decoded) << c.field;
}

TEST(VolumeMountTable, ParsesFieldsAroundOptionalFields) {
  const char* text =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
      "30 27 0:35 /@home /home\\040dir rw,relatime shared:30 master:2 - btrfs /dev/nvme0n1p3 "
      "rw,compress=zstd:3,subvol=/@a\\054b\n"
      "31 27 0:40 / /empty\\040source rw - tmpfs  rw";  // empty source, no final newline
  const auto entries = parseMountInfo(text);
  ASSERT_EQ(entries.size(), 3u);

  EXPECT_EQ(entries[0].id, 27u);
  EXPECT_EQ(entries[0].parentId, 1u);
  EXPECT_EQ(entries[0].major, 254u);
  EXPECT_EQ(entries[0].minor, 0u);
  EXPECT_EQ(entries[0].mountPoint, "/");
  EXPECT_EQ(entries[0].fsType, "ext4");
  EXPECT_EQ(entries[0].source, "/dev/vda");

  const MountEntry& home = entries[1];
  EXPECT_EQ(home.root, "/@home");
  EXPECT_EQ(home.mountPoint, "/home dir");
  EXPECT_EQ(home.fsType, "btrfs");
  EXPECT_EQ(home.source, "/dev/nvme0n1p3");
  EXPECT_EQ(home.mountOptions, (std::vector<std::string>{"rw", "relatime"}));
  // An escaped comma stays inside its option.
  EXPECT_EQ(home.superOptions, (std::vector<std::string>{"rw", "compress=zstd:3", "subvol=/@a,b"}));
  EXPECT_TRUE(hasMountOption(home, "relatime"));
  EXPECT_TRUE(hasMountOption(home, "compress"));
  EXPECT_FALSE(hasMountOption(home, "compress-force"));
  EXPECT_FALSE(hasMountOption(home, "zstd"));
  EXPECT_EQ(mountOptionValue(home, "compress"), "zstd:3");
  EXPECT_EQ(mountOptionValue(home, "subvol"), "/@a,b");
  EXPECT_EQ(mountOptionValue(home, "rw"), std::nullopt);

  EXPECT_EQ(entries[2].mountPoint, "/empty source");
  EXPECT_EQ(entries[2].fsType, "tmpfs");
  EXPECT_EQ(entries[2].source, "");
}

TEST(VolumeMountTable, SkipsMalformedLines) {
  const char* text =
      "\n"
      "1 0 8:1 / /no-separator rw ext4 /dev/sda1 rw\n"
      "2 0 8:1 / /short rw - ext4 /dev/sda1\n"
      "3 0 8x1 / /bad-device rw - ext4 /dev/sda1 rw\n"
      "x 0 8:1 / /bad-id rw - ext4 /dev/sda1 rw\n"
      "5 0 8:1 / /good rw - ext4 /dev/sda1 rw\n"
      "6 0 8:1\n";
  const auto entries = parseMountInfo(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mountPoint, "/good");
}

}  // namespace
}  // namespace korvane::volumes
