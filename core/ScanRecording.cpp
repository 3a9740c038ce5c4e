#include "ScanRecording.h"

#include <optional>

#include "Health.h"

namespace korvane {

namespace {

// The view's number for recorded page `page`; -1 for a page never made (a view ignores it).
int pageOf(const std::vector<int>& pages, int page) {
  return page >= 0 && static_cast<std::size_t>(page) < pages.size()
             ? pages[static_cast<std::size_t>(page)]
             : -1;
}

}  // namespace

void RecordedScanView::showMessage(const std::string& text) {
  calls_.push_back([text](ScanView& view, std::vector<int>&) { view.showMessage(text); });
}

int RecordedScanView::createPage() {
  calls_.push_back(
      [](ScanView& view, std::vector<int>& pages) { pages.push_back(view.createPage()); });
  identities_.emplace_back();
  return pages_++;
}

void RecordedScanView::showIdentifyData(int page, const decode::IdentifyData& identify) {
  calls_.push_back([page, identify](ScanView& view, std::vector<int>& pages) {
    view.showIdentifyData(pageOf(pages, page), identify);
  });
}

void RecordedScanView::showSmartAttributes(int page, const decode::AttributeTable& table,
                                           int driveNumber) {
  calls_.push_back([page, table, driveNumber](ScanView& view, std::vector<int>& pages) {
    view.showSmartAttributes(pageOf(pages, page), table, driveNumber);
  });
}

void RecordedScanView::showOpenFailure(int error) {
  calls_.push_back([error](ScanView& view, std::vector<int>&) { view.showOpenFailure(error); });
}

void RecordedScanView::showNvmeDrive(int page, const decode::NvmeDrive& drive) {
  calls_.push_back([page, drive](ScanView& view, std::vector<int>& pages) {
    view.showNvmeDrive(pageOf(pages, page), drive);
  });
}

void RecordedScanView::showAsleep(int page, const DeviceRecord& device) {
  calls_.push_back([page, device](ScanView& view, std::vector<int>& pages) {
    view.showAsleep(pageOf(pages, page), device);
  });
}

void RecordedScanView::showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                                            const AlarmLimit& alarm) {
  if (page >= 0 && static_cast<std::size_t>(page) < identities_.size() && identity)
    identities_[static_cast<std::size_t>(page)] = identity;
  calls_.push_back([page, identity, alarm](ScanView& view, std::vector<int>& pages) {
    view.showTemperatureLimit(pageOf(pages, page), identity, alarm);
  });
}

void RecordedScanView::showReadFailure(int page, const DeviceRecord& device) {
  calls_.push_back([page, device](ScanView& view, std::vector<int>& pages) {
    view.showReadFailure(pageOf(pages, page), device);
  });
}

void RecordedScanView::showHealth(int page, const Assessment& assessment) {
  calls_.push_back([page, assessment](ScanView& view, std::vector<int>& pages) {
    view.showHealth(pageOf(pages, page), assessment);
  });
}

void RecordedScanView::showDriveLogs(int page, const DriveLogs& logs) {
  calls_.push_back([page, logs](ScanView& view, std::vector<int>& pages) {
    view.showDriveLogs(pageOf(pages, page), logs);
  });
}

void RecordedScanView::replay(ScanView& view) const {
  std::vector<int> pages;
  for (const Call& call : calls_) call(view, pages);
}

}  // namespace korvane
