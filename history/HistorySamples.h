// What one refresh records in the temperature history: one sample per drive that reported a
// temperature, keyed by what the drive is (kind, model, serial) and never by where it sits.
#pragma once

#include <vector>

#include "HistoryStore.h"
#include "Identify.h"
#include "Scan.h"

namespace korvane {

// The samples of a scan, in its order: each ATA disk whose IDENTIFY and temperature were read.
// A drive with neither model nor serial cannot be told from another and is left out.
std::vector<history::Sample> historySamples(const ScanResult& scan);

}  // namespace korvane
