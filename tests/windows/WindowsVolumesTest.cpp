// The Windows volume list: the pieces of the system's answers it takes apart, and the machine's own
// fixed drives (under Wine: its C: drive).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "DrivesUtils.h"
#include "FileSystemTraits.h"
#include "WideText.h"
#include "WindowsVolumeSystem.h"

namespace korvane::volumes {
namespace {

TEST(WindowsVolumes, DriveStringsSplitAtTheirZeros) {
  struct Case {
    const char* what;
    std::wstring_view buffer;
    std::vector<std::wstring> roots;
  };
  using namespace std::literals;
  const Case cases[] = {
      {"two drives", L"C:\\\0D:\\\0\0"sv, {L"C:\\", L"D:\\"}},
      {"one drive", L"Z:\\\0\0"sv, {L"Z:\\"}},
      {"no drive", L"\0"sv, {}},
      {"a buffer cut before the final zero", L"C:\\\0E:\\"sv, {L"C:\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitDriveStrings(c.buffer), c.roots) << c.what;
}

TEST(WindowsVolumes, OnlyTheFlagsThePageShowsAreKept) {
  struct Case {
    const char* what;
    std::uint32_t word, flags;
  };
  const Case cases[] = {
      // NTFS on Windows 10 also says hard links, extended attributes, open by file id, USN...
      {"NTFS", 0x03E706FF, 0x000700FF},
      {"FAT32: case preserved and Unicode names only", 0x00C00006, 0x00000006},
      {"compressed volume, all twelve", 0xFFFFFFFF,
       kCaseSensitiveSearch | kCasePreservedNames | kUnicodeOnDisk | kPersistentAcls |
           kFileCompression | kVolumeQuotas | kSupportsSparseFiles | kSupportsReparsePoints |
           kVolumeIsCompressed | kSupportsObjectIds | kSupportsEncryption | kNamedStreams},
      {"nothing", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pageFlags(c.word), c.flags) << c.what;
}

TEST(WideText, BothWaysAndNothingThatIsNotUtf8) {
  EXPECT_EQ(toUtf8(L"Daten \u00e4\u20ac"), "Daten \xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(toUtf8(L""), "");
  EXPECT_EQ(toUtf8(L"C:\\"), "C:\\");
  EXPECT_EQ(toWide("Daten \xC3\xA4\xE2\x82\xAC"), L"Daten \u00e4\u20ac");
  EXPECT_EQ(toWide("caf\xE9"), L"") << "Latin-1 is not UTF-8";
}

// The machine's fixed drives: each one queried, with its space, as the system answers for it.
TEST(WindowsVolumes, TheMachinesFixedDrivesAreListedWithTheirSpace) {
  const auto system = makeWindowsVolumeSystem();
  const std::vector<VolumeInfo> volumes = listVolumes(*system);
  ASSERT_FALSE(volumes.empty());
  const auto c = std::find_if(volumes.begin(), volumes.end(),
                              [](const VolumeInfo& v) { return v.root == "C:\\"; });
  ASSERT_NE(c, volumes.end()) << "the system drive";
  for (const VolumeInfo& v : volumes) {
    SCOPED_TRACE(v.root);
    EXPECT_EQ(v.driveType, 3);
    EXPECT_EQ(::GetDriveTypeA(v.root.c_str()), static_cast<UINT>(DRIVE_FIXED));
    if (!v.queried) continue;
    EXPECT_FALSE(v.fileSystem.empty());
    EXPECT_GT(v.maxNameLength, 0u);
    EXPECT_EQ(v.flags, pageFlags(v.flags));
    ASSERT_TRUE(v.totalBytes && v.freeBytes);
    EXPECT_GT(*v.totalBytes, 0u);
    EXPECT_LE(*v.freeBytes, *v.totalBytes);
  }
  EXPECT_TRUE(c->queried);
}

}  // namespace
}  // namespace korvane::volumes
