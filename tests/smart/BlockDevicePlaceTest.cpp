// Where a block device is plugged in, from small sysfs trees of our own laid out as the kernel lays
// out its own: the port's name keeps what a boot or a plug order does not change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BlockDevicePlace.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

namespace fs = std::filesystem;

// A sysfs tree: devices on their buses (each with its "subsystem" link), libata ports with their
// port_no, and block devices whose class link and "device" link lead to their SCSI device, all
// relative links as the kernel makes them.
class Sysfs {
 public:
  const fs::path& root() const { return root_; }

  void onBus(const fs::path& device, const std::string& bus) {
    fs::create_directories(root_ / "bus" / bus);
    fs::create_directories(root_ / "devices" / device);
    link(root_ / "bus" / bus, root_ / "devices" / device / "subsystem");
  }
  void ataPort(const std::string& port, const std::string& portNo) {
    fs::create_directories(root_ / "class/ata_port" / port);
    std::ofstream(root_ / "class/ata_port" / port / "port_no") << portNo << "\n";
  }
  void block(const std::string& name, const fs::path& scsiDevice) {
    const fs::path dir = root_ / "devices" / scsiDevice / "block" / name;
    fs::create_directories(dir);
    link(root_ / "devices" / scsiDevice, dir / "device");
    fs::create_directories(root_ / "class/block");
    link(dir, root_ / "class/block" / name);
  }

 private:
  static void link(const fs::path& target, const fs::path& at) {
    fs::create_symlink(fs::relative(target, at.parent_path()), at);
  }

  test::TempDir dir_;
  fs::path root_ = dir_.path() / "sys";
};

TEST(BlockDevicePlace, NamesThePortWithoutTheKernelsCounts) {
  struct Case {
    const char* what;
    fs::path scsiDevice;
    std::vector<std::pair<fs::path, std::string>> buses;
    std::vector<std::pair<std::string, std::string>> ataPorts;  // ataN, its port_no
    DevicePlace place;
  };
  const fs::path ahci = "pci0000:00/0000:00:17.0";
  const fs::path xhci = "pci0000:00/0000:00:14.0";
  const Case cases[] = {
      {"a SATA disk: the controller's second port, whatever the kernel counted (ata7, host6)",
       ahci / "ata7/host6/target6:0:0/6:0:0:0",
       {{ahci, "pci"}},
       {{"ata7", "2"}},
       {false, "pci-0000:00:17.0-ata-2.0"}},
      {"an IDE slave: its target tells it from the master",
       "pci0000:00/0000:00:01.1/ata1/host0/target0:0:1/0:0:1:0",
       {{"pci0000:00/0000:00:01.1", "pci"}},
       {{"ata1", "1"}},
       {false, "pci-0000:00:01.1-ata-1.1"}},
      {"behind a port multiplier: its port is the SCSI channel",
       ahci / "ata4/host3/target3:2:0/3:2:0:0",
       {{ahci, "pci"}},
       {{"ata4", "4"}},
       {false, "pci-0000:00:17.0-ata-4.2.0"}},
      {"a controller behind a PCI bridge: the nearest PCI function names it",
       "pci0000:00/0000:00:1c.0/0000:03:00.0/ata9/host8/target8:0:0/8:0:0:0",
       {{"pci0000:00/0000:00:1c.0", "pci"}, {"pci0000:00/0000:00:1c.0/0000:03:00.0", "pci"}},
       {{"ata9", "1"}},
       {false, "pci-0000:03:00.0-ata-1.0"}},
      {"a controller of a system on a chip",
       "platform/1c18000.sata/ata1/host0/target0:0:0/0:0:0:0",
       {{"platform/1c18000.sata", "platform"}},
       {{"ata1", "1"}},
       {false, "platform-1c18000.sata-ata-1.0"}},
      {"behind a USB bridge on a hub: the USB bus number and the SCSI host left out",
       xhci / "usb2/2-4/2-4.1/2-4.1:1.0/host6/target6:0:0/6:0:0:0",
       {{xhci, "pci"},
        {xhci / "usb2", "usb"},
        {xhci / "usb2/2-4", "usb"},
        {xhci / "usb2/2-4/2-4.1", "usb"},
        {xhci / "usb2/2-4/2-4.1/2-4.1:1.0", "usb"}},
       {},
       {true, "pci-0000:00:14.0-usb-0:4.1:1.0-scsi-0:0:0:0"}},
      {"the second slot of a USB card reader: its LUN",
       xhci / "usb1/1-3/1-3:1.0/host9/target9:0:0/9:0:0:1",
       {{xhci, "pci"},
        {xhci / "usb1", "usb"},
        {xhci / "usb1/1-3", "usb"},
        {xhci / "usb1/1-3/1-3:1.0", "usb"}},
       {},
       {true, "pci-0000:00:14.0-usb-0:3:1.0-scsi-0:0:0:1"}},
      {"a SAS controller: its target numbers follow discovery, so no name",
       "pci0000:00/0000:01:00.0/host0/port-0:0/end_device-0:0/target0:0:5/0:0:5:0",
       {{"pci0000:00/0000:01:00.0", "pci"}},
       {},
       {false, ""}},
      {"a libata port without port_no: no name rather than the kernel's count",
       ahci / "ata3/host2/target2:0:0/2:0:0:0",
       {{ahci, "pci"}},
       {},
       {false, ""}},
      {"a USB interface whose name is not plain: a bridge, no name",
       xhci / "usb2/2-1/2-1:1.0;x/host6/target6:0:0/6:0:0:0",
       {{xhci, "pci"},
        {xhci / "usb2", "usb"},
        {xhci / "usb2/2-1", "usb"},
        {xhci / "usb2/2-1/2-1:1.0;x", "usb"}},
       {},
       {true, ""}},
      {"no bus above the port: no name",
       "ata1/host0/target0:0:0/0:0:0:0",
       {},
       {{"ata1", "1"}},
       {false, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sysfs sys;
    for (const auto& [device, bus] : c.buses) sys.onBus(device, bus);
    for (const auto& [port, number] : c.ataPorts) sys.ataPort(port, number);
    sys.block("sdb", c.scsiDevice);
    EXPECT_EQ(blockDevicePlace(sys.root(), "sdb"), c.place);
  }
}

TEST(BlockDevicePlace, KnowsNothingOfWhatIsNotAPlainNameOfThisTree) {
  Sysfs sys;
  const fs::path ahci = "pci0000:00/0000:00:17.0";
  sys.onBus(ahci, "pci");
  sys.ataPort("ata1", "1");
  sys.block("sda", ahci / "ata1/host0/target0:0:0/0:0:0:0");
  ASSERT_EQ(blockDevicePlace(sys.root(), "sda").port, "pci-0000:00:17.0-ata-1.0");
  // A block device whose link leads out of the tree.
  fs::create_directories(sys.root() / "class/block/sdq");
  fs::create_symlink(fs::temp_directory_path(), sys.root() / "class/block/sdq/device");
  for (const char* name : {"../block/sda", "sda/..", "", ".", "SDA", "sdz", "sdq"})
    EXPECT_EQ(blockDevicePlace(sys.root(), name), DevicePlace{}) << name;
  EXPECT_EQ(blockDevicePlace(sys.root() / "nothing", "sda"), DevicePlace{});
}

}  // namespace
}  // namespace korvane::smart
