// Decoding of the 512-byte ATA IDENTIFY (PACKET) DEVICE data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "DriveIdentity.h"
#include "Presentation.h"

namespace korvane::decode {

struct IdentifyData {
  std::uint16_t cylinders = 0;
  std::uint16_t heads = 0;
  std::uint16_t sectorsPerTrack = 0;
  // As extracted: up to the first zero byte, trailing spaces kept. Bytes above 0x7F are taken as
  // Latin-1 and stored as UTF-8.
  std::string model;
  std::string firmware;
  std::string serial;
  // The count the capacity comes from: the 48-bit count (words 100-103) when word 83 says the
  // 48-bit feature set is supported and the count is not zero, otherwise words 60-61.
  std::uint64_t sectors = 0;
  double sizeGb = 0;  // sectors of 512 bytes in units of 2^30 bytes
  // The World Wide Name of words 108-111 as "naa." and 16 lower-case hex digits, when word 84 or
  // word 87 (each valid: bits 15:14 are 01) says it is supported, its NAA field is 5 (IEEE
  // Registered) and its identifier is neither all zeros nor all ones; empty otherwise.
  std::string wwn;
  // What SMART keeps beside its attributes, as word 84 or word 87 (each when valid) says: an
  // error log (bit 0) and a self-test log for the self-tests it runs (bit 1).
  bool smartErrorLogging = false;
  bool smartSelfTest = false;
};

IdentifyData decodeIdentify(std::span<const std::uint8_t> data);

// Exchanges the two bytes of each 16-bit word, as ATA strings store their characters; an odd last
// byte stays.
void swapBytePairs(std::span<std::uint8_t> buffer);

// Leading and trailing blanks and control characters removed.
std::string trim(std::string_view text);

// Kind "ata", the trimmed model and serial number, the World Wide Name.
DriveIdentity ataIdentity(const IdentifyData& id);

// The report lines: geometry, model, firmware, serial (strings untrimmed).
std::vector<std::string> identifyReportLines(const IdentifyData& id);
// The page caption: the trimmed model.
std::string identifyCaption(const IdentifyData& id);
// The three labels of the drive page: model, size, geometry.
std::vector<PlacedLabel> identifyLabels(const IdentifyData& id);

}  // namespace korvane::decode
