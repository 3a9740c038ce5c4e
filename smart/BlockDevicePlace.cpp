/*
 * Works out where a block device is attached by walking its canonical sysfs path under sysRoot's
 * devices folder, one component at a time. The walk notes the nearest PCI or platform device, the
 * nearest USB interface and any libata port, and it reads the last component as the SCSI address.
 * From these it builds port text for a USB bridge or an ATA disk. Any failure returns a
 * DevicePlace whose port is empty.
 */
#include "BlockDevicePlace.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "HelperProtocol.h"
#include "SysfsText.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

// Any other character, such as a space, makes plain false, so no port text is built from that
// component.
bool isPlainPart(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.' || c == '_' || c == '-';
  });
}

// The bus a sysfs device sits on: the name its "subsystem" link points to ("pci", "usb").
std::string subsystemOf(const fs::path& device) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(device / "subsystem", ec);
  return ec ? std::string() : link.filename().string();
}

// The controller's own number of libata port `port` ("ata3"): its ata_port port_no, 1 to 999.
std::optional<unsigned> ataPortNumber(const fs::path& sysRoot, const std::string& port) {
  unsigned kernelNumber = 0;
  if (!port.starts_with("ata") || !parseDecimal(std::string_view(port).substr(3), kernelNumber))
    return std::nullopt;
  // The number in the name is the kernel's own count. port_no gives the controller's number, which
  // is accepted only with one to three digits and when it is not zero.
  std::ifstream in(sysRoot / "class" / "ata_port" / port / "port_no");
  std::string text;
  unsigned number = 0;
  if (!std::getline(in, text) || text.size() > 3 || !parseDecimal(text, number) || number == 0)
    return std::nullopt;
  return number;
}

}  // namespace

DevicePlace blockDevicePlace(const fs::path& sysRoot, std::string_view name) {
  if (!isPlainDeviceName(name)) return {};
  std::error_code ec;
  const fs::path devices = fs::canonical(sysRoot / "devices", ec);
  if (ec) return {};
  const fs::path scsiDevice = fs::canonical(sysRoot / "class" / "block" / name / "device", ec);
  if (ec) return {};
  const fs::path below = scsiDevice.lexically_relative(devices);
  // An empty result, or one that starts with "..", means the device is not under devices, so it
  // has no place.
  if (below.empty() || *below.begin() == "..") return {};

  DevicePlace place;
  std::string bus;           // the nearest PCI function or platform device, as "pci-<name>"
  std::string usbInterface;  // the nearest USB interface ("2-1.4:1.0")
  std::optional<unsigned> ataPort;
  bool plain = true;
  fs::path at = devices;
  std::string last;
  // Each match overwrites the last one, so after the walk bus and usbInterface hold the deepest
  // matches, the ones nearest the disk.
  for (const fs::path& component : below) {
    at /= component;
    last = component.string();
    const std::string subsystem = subsystemOf(at);
    if (subsystem == "pci" || subsystem == "platform") {
      bus = subsystem + "-" + last;
      plain = plain && isPlainPart(last);
    } else if (subsystem == "usb") {
      place.usbBridge = true;
      // Only USB components with ':' are interfaces, as in "2-1.4:1.0"; the components above them
      // only mark the bridge.
      if (last.find(':') != std::string::npos) {
        usbInterface = last;
        plain = plain && isPlainPart(last);
      }
    } else if (const auto port = ataPortNumber(sysRoot, last)) {
      ataPort = port;
    }
  }
  // The walk ends on the SCSI device itself, so last holds the name that parseScsiAddress reads.
  const auto address = parseScsiAddress(last);
  if (!plain || bus.empty() || !address) return place;
  const auto [host, channel, target, lun] = *address;
  (void)host;  // the kernel's count of SCSI hosts: left out
  if (place.usbBridge) {
    const std::size_t dash = usbInterface.find('-');
    // Everything up to the first dash is dropped: "2-1.4:1.0" keeps "1.4:1.0", giving for example
    // "pci-0000:00:14.0-usb-0:1.4:1.0-scsi-0:0:0:0".
    if (dash == std::string::npos) return place;
    place.port = bus + "-usb-0:" + usbInterface.substr(dash + 1) +
                 "-scsi-0:" + std::to_string(channel) + ":" + std::to_string(target) + ":" +
                 std::to_string(lun);
  } else if (ataPort && lun == 0) {
    place.port = bus + "-ata-" + std::to_string(*ataPort) + "." +
                 (channel == 0 ? std::to_string(target) : std::to_string(channel) + ".0");
  }
  return place;
}

}  // namespace korvane::smart
