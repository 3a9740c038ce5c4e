// What one refresh records in the temperature history: one sample per drive that reported a
// temperature, keyed by what the drive is (driveIdentity: its World Wide Name, else its model and
// serial number, else its model and port) and never by its device number.
#pragma once

#include <vector>

#include "HistoryStore.h"
#include "Identify.h"
#include "Scan.h"

namespace korvane {

// The samples of a scan, in its order: each ATA disk whose IDENTIFY and temperature were read.
// A drive that cannot be told from another (driveIdentity gives nothing) is left out.
std::vector<history::Sample> historySamples(const ScanResult& scan);

}  // namespace korvane
