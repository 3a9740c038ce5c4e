// The helper's greeting: the version record and every device with its kernel name, and the names
// the emulated driver gives its devices.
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

// A count byte, then per device its flags byte, name and zero byte.
std::string listed(std::size_t count, const std::vector<GreetedDevice>& devices) {
  std::string bytes(1, static_cast<char>(count));
  for (const GreetedDevice& d : devices) bytes += (d.atapi ? '\1' : '\0') + d.name + '\0';
  return bytes;
}

// Disks named sda, sdb... (sdaa after sdz), as many as asked.
std::vector<GreetedDevice> disks(std::size_t count) {
  std::vector<GreetedDevice> devices;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "sd";
    if (i >= 26) name += static_cast<char>('a' + i / 26 - 1);
    devices.push_back({false, name + static_cast<char>('a' + i % 26)});
  }
  return devices;
}

TEST(greeting, DecodesTheRecordAndEveryDevice) {
  using namespace std::string_literals;
  const GreetedDevice sda{false, "sda"}, sdb{false, "sdb"}, sr0{true, "sr0"}, sr1{true, "sr1"};
  const std::vector<GreetedDevice> six = {sda, sdb, sr0, {false, "sdc"}, {false, "sdd"}, sr1};
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::vector<GreetedDevice> devices;
    const char* what;
  };
  const Case cases[] = {
      {record(0x00) + listed(0, {}), true, {}, "no device"},
      {record(0x21) + listed(2, {sda, sr0}), false, {}, "the map must name the list's devices"},
      {record(0x23) + listed(2, {sda, sr0}), true, {sda, sr0}, "a disk and an ATAPI drive"},
      {record(0x4F) + listed(6, six), true, six,
       "devices past the fourth: named by the list alone, the map keeps the first four"},
      {record(0x0F) + listed(64, disks(64)), true, disks(64), "64 devices"},
      {record(0x0F) + listed(65, disks(65)), false, {}, "65 devices"},
      {record(0x0F) + listed(255, disks(4)), false, {}, "a count above 64 whatever follows"},
      {record(0x03), false, {}, "the record alone"},
      {record(0x01) + listed(1, {sda}).substr(0, 3), false, {}, "a name without its zero byte"},
      {record(0x03) + listed(2, {sda}), false, {}, "fewer devices than the count"},
      {record(0x01) + listed(1, {sda, sdb}), false, {}, "more devices than the count"},
      {record(0x01) + listed(1, {sda}) + "\0"s, false, {}, "a byte after the last device"},
      {record(0x11) + listed(1, {sda}), false, {}, "the map says ATAPI, the list a disk"},
      {record(0x03) + listed(1, {sda}), false, {}, "the map names a device the list does not"},
      {record(0x01) + "\1\2sda\0"s, false, {}, "a flag that has no meaning"},
      {record(0x01) + listed(1, {{false, ""}}), false, {}, "an empty name"},
      {record(0x01) + listed(1, {{false, "../sda"}}), false, {}, "a path"},
      {record(0x01) + listed(1, {{false, "SDA"}}), false, {}, "capitals"},
      {record(0x01) + listed(1, {{false, std::string(31, 'a')}}),
       true,
       {{false, std::string(31, 'a')}},
       "31 letters"},
      {record(0x01) + listed(1, {{false, std::string(32, 'a')}}), false, {}, "32 letters"},
      {std::vector<std::uint8_t>(24), false, {}, "a record without a count"},
      {std::vector<std::uint8_t>(23), false, {}, "shorter than the record"},
  };
  for (const auto& c : cases) {
    GETVERSIONINPARAMS v{};
    std::vector<GreetedDevice> devices{sdb};
    EXPECT_EQ(decodeGreeting(c.bytes, v, devices), c.ok) << c.what;
    EXPECT_EQ(devices, c.devices) << c.what;
  }

  // What the helper sends comes back whole; the longest greeting is the longest allowed.
  for (const std::vector<GreetedDevice>& devices :
       {six, disks(0), std::vector<GreetedDevice>(64, {true, std::string(31, 'z')})}) {
    GETVERSIONINPARAMS v{};
    v.bVersion = 1;
    v.bRevision = 1;
    v.fCapabilities = 7;
    v.bIDEDeviceMap = deviceMapOf(devices);
    const auto bytes = encodeGreeting(v, devices);
    EXPECT_EQ(std::memcmp(bytes.data(), &v, sizeof v), 0) << "the record's bytes unchanged";
    EXPECT_LE(bytes.size(), kMaxGreetingLength);
    GETVERSIONINPARAMS back{};
    std::vector<GreetedDevice> decoded;
    ASSERT_TRUE(decodeGreeting(bytes, back, decoded));
    EXPECT_EQ(decoded, devices);
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    if (devices.size() == 64) {
      EXPECT_EQ(bytes.size(), kMaxGreetingLength);
    }
  }
  EXPECT_EQ(deviceMapOf(six), 0x4F) << "sr1, the sixth, is not in the map";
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
