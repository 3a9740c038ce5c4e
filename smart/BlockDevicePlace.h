// Where a SCSI block device (a libata disk, a disk behind a USB bridge, an optical drive) is
// plugged in, read from sysfs without any right: /sys/class/block/<name>/device leads to the
// device's SCSI device, and the real path of that names every device between it and the machine's
// bus (/sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0).
//
// The port's name keeps only what stays the same between boots and plug order, in the form udev
// gives /dev/disk/by-path, so that a user finds it there:
//   <bus>-ata-<port>.<device>     a libata port: <bus> the nearest PCI function
//   ("pci-0000:00:17.0")
//                                 or platform device ("platform-1c18000.sata"); <port> the
//                                 controller's own number of the port (sysfs ata_port port_no,
//                                 1 for its first port); <device> the SCSI target, 0 for the
//                                 disk of a SATA port or an IDE master, 1 for an IDE slave
//   <bus>-ata-<port>.<pmp>.0      behind a port multiplier: <pmp> its port (the SCSI channel)
//   <bus>-usb-0:<hubs>:<config>.<interface>-scsi-0:<channel>:<target>:<lun>
//                                 behind a USB bridge: the USB interface's name without its bus
//                                 number, (<hubs> the ports from the root hub, "2" or "1.4"),
//                                 then the SCSI address below that interface's own SCSI host
// Left out are the numbers the kernel hands out as it finds things: the ataN and scsi host
// numbers, the USB bus number. A device below anything else (a SAS or RAID controller, whose
// target numbers follow discovery order) has no port name, nor has one whose path holds a part
// that is not plain ([A-Za-z0-9:._-]).
#pragma once

#include <filesystem>
#include <string_view>

#include "SmartDriver.h"

namespace korvane::smart {

// The place of block device `name` ("sda", "sr0") below `sysRoot` (where sysfs is mounted):
// usbBridge when the path runs through a USB device, and the port's name as above. Nothing known
// for a name that is not plain, a device sysfs does not show, or a path that leaves the tree.
DevicePlace blockDevicePlace(const std::filesystem::path& sysRoot, std::string_view name);

}  // namespace korvane::smart
