// What one scan learned, as metrics in Prometheus's text exposition format (version 0.0.4), for
// node_exporter's textfile collector. Built from plain values only, so it knows nothing of how the
// drives were read: the ATA records of the scan, the NVMe drives, which disks were left asleep.
//
// Every series has a `device` label with the kernel's name of the device ("sda", "nvme0"), the
// same in every family. Families appear once each, in a fixed order, with their HELP and TYPE
// lines; a family with no sample is left out. Counters end in _total, amounts are in base units
// (bytes, seconds, degrees Celsius, ratios of 1).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Nvme.h"
#include "Scan.h"

namespace korvane::cli {

struct MetricsInput {
  std::span<const DeviceRecord> ata;  // the scan's ATA devices, in device order
  // The kernel's name of each ATA device, by position in `ata`. A missing or empty name becomes
  // "ata<device number>".
  std::vector<std::string> ataNames;
  // Whether each ATA device was found asleep and left so, by position in `ata`; missing: awake.
  std::vector<bool> ataAsleep;
  std::span<const NvmeRecord> nvme;
  bool scanSuccess = false;     // every drive was read (korvane_scan_success; ScanResult::complete)
  double timestampSeconds = 0;  // when the scan ran, seconds since the Unix epoch
};

// The exposition text: LF line ends, UTF-8, a final newline.
std::string prometheusText(const MetricsInput& input);

// A label value as the format writes it between its quotes: invalid UTF-8 replaced by U+FFFD,
// then backslash, double quote and line feed escaped as \\, \" and \n.
std::string escapeLabelValue(std::string_view text);

// The exact decimal digits of value x factor, however large the product.
std::string exactProduct(decode::Uint128 value, std::uint32_t factor);

}  // namespace korvane::cli
