// The helper's greeting: the version record and the devices' kernel names, and the names the
// emulated driver gives its devices.
#include <gtest/gtest.h>

#include <cstring>

#include "EmulatedDriver.h"
#include "HelperProtocol.h"

namespace korvane::smart {
namespace {

std::vector<std::uint8_t> record(std::uint8_t map) {
  GETVERSIONINPARAMS v{};
  v.bVersion = 1;
  v.bIDEDeviceMap = map;
  std::vector<std::uint8_t> bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, std::string_view b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(greeting, DecodesTheRecordAndTheNames) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::vector<std::string> names;
    const char* what;
  };
  const Case cases[] = {
      {record(0x03), true, {}, "the record alone names no device"},
      {record(0x23) + "sda\0sr0\0"s, true, {"sda", "sr0"}, "one name per present device"},
      {record(0x00), true, {}, "no device"},
      {record(0x03) + "sda\0"s, false, {}, "fewer names than devices"},
      {record(0x01) + "sda\0sdb\0"s, false, {}, "more names than devices"},
      {record(0x01) + "sda"s, false, {}, "a name without its zero byte"},
      {record(0x01) + "\0"s, false, {}, "an empty name"},
      {record(0x01) + "../sda\0"s, false, {}, "a path"},
      {record(0x01) + "SDA\0"s, false, {}, "capitals"},
      {record(0x01) + std::string(31, 'a') + "\0"s, true, {std::string(31, 'a')}, "31 letters"},
      {record(0x01) + std::string(32, 'a') + "\0"s, false, {}, "32 letters"},
      {std::vector<std::uint8_t>(23), false, {}, "shorter than the record"},
  };
  for (const auto& c : cases) {
    GETVERSIONINPARAMS v{};
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(decodeGreeting(c.bytes, v, names), c.ok) << c.what;
    EXPECT_EQ(names, c.names) << c.what;
  }
  GETVERSIONINPARAMS v{};
  v.bVersion = 1;
  v.bRevision = 1;
  v.fCapabilities = 7;
  v.bIDEDeviceMap = 0x13;
  const auto bytes = encodeGreeting(v, {"sr0", "sdb"});
  EXPECT_EQ(bytes.size(), sizeof v + 8);
  EXPECT_EQ(std::memcmp(bytes.data(), &v, sizeof v), 0) << "the record's bytes unchanged";
  GETVERSIONINPARAMS back{};
  std::vector<std::string> names;
  ASSERT_TRUE(decodeGreeting(bytes, back, names));
  EXPECT_EQ(names, (std::vector<std::string>{"sr0", "sdb"}));
  EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
}

TEST(greeting, EmulatedDevicesAreNamedByTheirFileOrTheirNumber) {
  const std::filesystem::path drives = KORVANE_FIXTURES_DIR "/drives";
  EmulatedDriver mixed(drives / "mixed");
  const Handle h = mixed.open(0, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(mixed.deviceName(h, 0), "sda");
  EXPECT_EQ(mixed.deviceName(h, 2), "sdc");
  EXPECT_EQ(mixed.deviceName(h, 3), "") << "absent";
  EXPECT_EQ(mixed.deviceName(h + 1, 0), "") << "not an open handle";
  const auto calls = mixed.calls().size();
  mixed.deviceName(h, 1);
  EXPECT_EQ(mixed.calls().size(), calls) << "not a control call";
  mixed.closeHandle(h);

  EmulatedDriver odd(drives / "odd-strings");
  const Handle o = odd.open(0, 0);
  EXPECT_EQ(odd.deviceName(o, 0), "sdq") << "from the name file, without its line end";
  odd.closeHandle(o);
}

}  // namespace
}  // namespace korvane::smart
