// A scan's calls on its view, kept to be played on another view later: the scan runs where it may
// wait on a drive, and the window builds its pages from the recording on its own thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Scan.h"

namespace korvane {

class RecordedScanView : public ScanView {
 public:
  void showMessage(const std::string& text) override;
  // Pages are numbered 0, 1, 2... in the order they are made.
  int createPage() override;
  void showIdentifyData(int page, const decode::IdentifyData& identify) override;
  void showSmartAttributes(int page, const decode::AttributeTable& table, int driveNumber) override;
  void showOpenFailure(int error) override;
  void showNvmeDrive(int page, const decode::NvmeDrive& drive) override;
  void showAsleep(int page, const DeviceRecord& device) override;
  void showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                            const AlarmLimit& alarm) override;
  void showReadFailure(int page, const DeviceRecord& device) override;
  void showHealth(int page, const Assessment& assessment) override;
  void showDriveLogs(int page, const DriveLogs& logs) override;

  // Plays every call on `view` in the order it was made; the pages `view` makes stand for the
  // recorded ones.
  void replay(ScanView& view) const;
  std::size_t size() const { return calls_.size(); }
  // Each recorded page's drive, where the scan named it (with its limit), in page order.
  const std::vector<std::optional<DriveIdentity>>& pageIdentities() const { return identities_; }

 private:
  // A call, given the view and the view's number for each recorded page made so far.
  using Call = std::function<void(ScanView&, std::vector<int>&)>;
  std::vector<Call> calls_;
  int pages_ = 0;
  std::vector<std::optional<DriveIdentity>> identities_;
};

}  // namespace korvane
