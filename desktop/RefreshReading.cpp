/*
 * Builds one refresh's RefreshReading. It starts each ordered self-test, then fills volume rows
 * through a view that records the list calls, then scans the drives with a log that captures the
 * report. Exceptions from a start or from the reading become messages, so readForRefresh returns
 * whatever was read until then.
 */
#include "RefreshReading.h"

#include <exception>

#include "DrivesUtils.h"

namespace korvane {

namespace {

// Stands in for a list view, turning fillVolumeList's clear and addItem calls into the reading's
// rows.
class VolumeRows : public volumes::VolumeListView {
 public:
  explicit VolumeRows(std::vector<RefreshReading::VolumeRow>& rows) : rows_(rows) {}
  void clear() override { rows_.clear(); }
  void addItem(const std::string& caption, int image, const std::string& subItem,
               int stateImage) override {
    rows_.push_back({caption, image, subItem, stateImage});
  }

 private:
  std::vector<RefreshReading::VolumeRow>& rows_;
};

}  // namespace

namespace {

// A missing starter, or one that throws, gives a Failed start with a message; otherwise the
// starter's own result is returned.
SelfTestStart startOne(const RefreshSources& sources, const SelfTestOrder& order) {
  SelfTestStart start;
  if (!sources.startSelfTest) {
    start.outcome = SelfTestStart::Outcome::Failed;
    start.message = "Self-tests cannot be started from here.";
    return start;
  }
  try {
    return sources.startSelfTest(order);
  } catch (const std::exception& error) {
    start.message = error.what();
  } catch (...) {
    start.message = "The self-test could not be started.";
  }
  start.outcome = SelfTestStart::Outcome::Failed;
  return start;
}

}  // namespace

RefreshReading readForRefresh(const RefreshSources& sources, DriveTable table,
                              const ScanOptions& options,
                              const std::vector<SelfTestOrder>& orders) {
  RefreshReading reading;
  // Every order is tried before any drive is read, each paired with its own outcome.
  for (const SelfTestOrder& order : orders)
    reading.selfTestStarts.emplace_back(order, startOne(sources, order));
  ReportLog log;
  log.capturing = true;
  // The lines are emplaced empty, so the move of *log.lines below has a value even when nothing
  // was logged.
  log.lines.emplace();
  try {
    if (sources.volumes) {
      VolumeRows rows(reading.volumes.emplace());
      volumes::fillVolumeList(rows, *sources.volumes);
    }
    if (sources.driver) {
      reading.scanned = true;
      reading.scan =
          scanDrives(*sources.driver, reading.view, table, log, sources.nvmeDriver, options);
    }
  } catch (const std::exception& error) {
    reading.failure = error.what();
  } catch (...) {
    reading.failure = "The refresh failed.";
  }
  // The table is moved into the reading even after a throw.
  reading.table = std::move(table);
  reading.reportLines = std::move(*log.lines);
  return reading;
}

}  // namespace korvane
