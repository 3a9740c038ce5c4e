// What one refresh reads: the volume list and the drives. It is read where a slow drive or helper
// holds up nothing but the reading itself (a thread of its own in the program, the refresh's own
// call in the tests) and handed to the window whole, which then builds its pages on its own
// thread without waiting on anything.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DriveTable.h"
#include "NvmeDriver.h"
#include "Scan.h"
#include "ScanRecording.h"
#include "SelfTestOrder.h"
#include "SmartDriver.h"

namespace korvane {

namespace volumes {
class VolumeSystem;
}

struct RefreshSources {
  smart::SmartDriver* driver = nullptr;      // null: no drive is read
  smart::NvmeDriver* nvmeDriver = nullptr;   // null: no NVMe drive is read
  volumes::VolumeSystem* volumes = nullptr;  // null: no volume is listed
  SelfTestStarter startSelfTest;             // empty: no test can be started
};

struct RefreshReading {
  struct VolumeRow {
    std::string caption;
    int image = 0;
    std::string subItem;
    int stateImage = -1;
  };
  std::optional<std::vector<VolumeRow>> volumes;  // nothing without a volume system
  bool scanned = false;                           // a driver was given
  RecordedScanView view;                          // the scan's pages, to be built
  DriveTable table;                               // the drive table as the scan left it
  ScanResult scan;
  std::vector<std::string> reportLines;  // the scan's report
  // The self-tests asked for, in order, each with how its start went.
  std::vector<std::pair<SelfTestOrder, SelfTestStart>> selfTestStarts;
  // What a reading that threw said; what was read until then is kept.
  std::string failure;
};

// Starts the self-tests of `orders` first, then reads the volumes and scans the drives into
// `table` (the window's, whose slots the scan reuses). Never throws.
RefreshReading readForRefresh(const RefreshSources& sources, DriveTable table,
                              const ScanOptions& options,
                              const std::vector<SelfTestOrder>& orders = {});

// Where a refresh's reading runs.
class ReadingRunner {
 public:
  virtual ~ReadingRunner() = default;
  // Runs `read`, then `done` on the GUI thread.
  virtual void run(std::function<void()> read, std::function<void()> done) = 0;
};

}  // namespace korvane
