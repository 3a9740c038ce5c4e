// A drive's page as plain values: what the window shows on one drive's page, decided without a
// toolkit. The Qt window and the Windows window each draw these values; neither decides what a
// page holds, in what words or colours.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiskMemory.h"
#include "DriveIdentity.h"
#include "Health.h"
#include "Presentation.h"
#include "Scan.h"
#include "SelfTests.h"
#include "TemperatureLimits.h"

namespace korvane::desktop {

// The drive's temperature label (one of the page's labels, kept apart so that it can be coloured
// against the drive's limit).
struct TemperatureLabel {
  decode::PlacedLabel label;
  int celsius = 0;
  // A reading of an earlier refresh ("Last reading, 14:05: 41 C"): grey, never coloured.
  bool old = false;
  friend bool operator==(const TemperatureLabel&, const TemperatureLabel&) = default;
};

// The drive's health verdict in one line just below its identity labels.
struct HealthLine {
  Verdict verdict = Verdict::Unknown;
  std::string title;   // "Good", "Warning", "Failing": drawn bold
  std::string readAt;  // "14:05" when the verdict is on an older reading, else empty
  // What follows the title, plain text: " (last reading, 14:05)" where readAt is set, then
  // " — " and the gravest reason, or " — its own self-check passed".
  std::string detail;
  // Every reason, a line each, or "Nothing the drive reports points to a fault."
  std::string tooltip;
  // Its colour (Cool green, Warm amber, Hot red), shaded by the view to read as body text.
  decode::Heat heat = decode::Heat::Cool;
  friend bool operator==(const HealthLine&, const HealthLine&) = default;
};

// A line of plain text across the page, above its list.
enum class LineTone {
  Asleep,   // navy, in the list's place: the disk sleeps, its last reading follows greyed
  NotRead,  // dark red, in the list's place: nothing of this reading to list, its last one follows
  Problem,  // dark red, above this reading's list: not read whole, or an NVMe drive's status
};
struct PageLine {
  std::string text;  // may hold line breaks
  LineTone tone = LineTone::Problem;
  friend bool operator==(const PageLine&, const PageLine&) = default;
};

// The line with the drive's alarm temperature and what it offers.
struct LimitLine {
  // What a value of the user's own is kept by; none when the drive cannot be told from another
  // (then it offers no change).
  std::optional<DriveIdentity> identity;
  AlarmLimit alarm;
  std::string caption;  // the drive as the limit dialog names it: model (serial, port or WWN)
  std::string text;     // limitCaption of the limit: "Alarm at 70 °C (the drive's own limit)"
  bool offersChange = false;  // "Change…"
  // The maker's figures as a second line ("The maker gives 60 °C ..."), empty when none.
  std::string makerText;
  std::optional<int> adoptable;  // "Use 60 °C" offers this value, when it is not already the limit
  friend bool operator==(const LimitLine&, const LimitLine&) = default;
};

// The line of self-test buttons above the list (only for a drive that offers a test or runs one).
struct SelfTestLine {
  bool shortTest = false, extendedTest = false, conveyanceTest = false;
  // Each start button's tooltip: "The drive's own estimate: about 2 minutes."
  std::string shortTip, extendedTip, conveyanceTip;
  // While a test runs: no start button, the progress instead, and "Abort test" when offered.
  bool running = false;
  int donePercent = 0;       // 100 - remaining
  std::string progressText;  // "short self-test, 70% remaining"
  bool abortTest = false;
  friend bool operator==(const SelfTestLine&, const SelfTestLine&) = default;
};

// One drive's page, in the order the view draws it: the caption on the tab, the identity labels
// at their places (left kInfoLabelLeft, tops from 0), the temperature label, the health line just
// below the labels, then above the list the lines (in order), the limit line and the self-test
// line, then the list along the bottom.
struct DrivePage {
  int scanPage = -1;  // the scan's page number (DeviceRecord::page, NvmeRecord::page)
  // What the page is kept by across refreshes (settings::driveKey of the drive's identity), or
  // empty for a drive that cannot be told from another.
  std::string key;
  std::optional<DriveIdentity> identity;
  bool nvme = false;
  std::string device;   // the kernel's name ("sda", "nvme0"), empty when not known
  std::string caption;  // the tab's text: the model, or "Drive N" when not known
  std::vector<decode::PlacedLabel> labels;
  std::optional<TemperatureLabel> temperature;
  std::optional<HealthLine> health;
  std::vector<PageLine> lines;
  std::optional<LimitLine> limit;
  std::optional<SelfTestLine> selfTests;
  std::optional<decode::SelfTestSummary> testsOnShow;  // the drive's own estimates, for a start
  std::vector<decode::ListRow> rows;  // attributes or NVMe health, then its self-tests and logs
  bool hasList = false;               // a page without any row still shows its (empty) list
  bool listGreyed = false;            // the list is an older reading
  friend bool operator==(const DrivePage&, const DrivePage&) = default;
};

// Builds the pages of one scan from its recorded calls (RecordedScanView::replay into it), with
// what the session remembers of its disks from earlier refreshes: a sleeping disk's or an unread
// disk's identity and last awake reading.
class PageBuilder : public ScanView {
 public:
  // `now`: seconds since the epoch; `clockTime`: a time as the window shows it ("14:05", the
  // local time).
  // `memory` notes since when each disk found asleep sleeps (DiskMemory::asleepSince).
  PageBuilder(DiskMemory& memory, std::int64_t now,
              std::function<std::string(std::int64_t)> clockTime);

  // The pages in the scan's order, one per createPage.
  const std::vector<DrivePage>& pages() const { return pages_; }
  std::vector<DrivePage> takePages() { return std::move(pages_); }
  // Goes on from pages built before (a view's further calls on the pages it shows): the next
  // createPage numbers its page after them.
  void continueFrom(std::vector<DrivePage> pages) { pages_ = std::move(pages); }
  // The messages of the scan, in order ("The ATA disks could not be read (...)"), and the error
  // of an ATA handle that could not be opened.
  const std::vector<std::string>& messages() const { return messages_; }
  const std::optional<int>& openError() const { return openError_; }
  // Whether a drive of the scan runs a self-test.
  bool selfTestRunning() const { return selfTestRunning_; }
  // Offer the self-test buttons (only when the program can start tests).
  void offerSelfTests(bool offer) { offerTests_ = offer; }
  // The names of the recorded pages' drives (RecordedScanView::pageIdentities), for their keys.
  void namePages(const std::vector<std::optional<DriveIdentity>>& identities);

  void showMessage(const std::string& text) override;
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

 private:
  // The page of the scan's number `page`, or null for a number no createPage gave.
  DrivePage* pageAt(int page);
  // The last awake reading below a notice: its list greyed, its temperature captioned with its
  // time so that it is never taken for today's.
  void showOldReading(DrivePage& page, const DiskMemory::AwakeReading& last,
                      const std::string& time);

  DiskMemory& memory_;
  std::int64_t now_;
  std::function<std::string(std::int64_t)> clockTime_;
  std::vector<DrivePage> pages_;
  std::vector<std::optional<DriveIdentity>> names_;
  std::vector<std::string> messages_;
  std::optional<int> openError_;
  bool selfTestRunning_ = false;
  bool offerTests_ = false;
};

// The health line of an assessment; `readAt` when it is on an older reading.
HealthLine healthLine(const Assessment& assessment, const std::string& readAt = {});
// The limit line of a drive, as its limit now is (again after the user changed a limit).
LimitLine limitLine(const std::optional<DriveIdentity>& identity, const AlarmLimit& alarm,
                    const std::string& pageCaption);
// The maker's figures in words ("The maker recommends at most 55 °C (limit 60 °C)"), or empty
// when the kernel reports none.
std::string makerFiguresText(const MakerLimits& maker);
// The drive's self-tests and logs as rows (the section at the end of its list).
std::vector<decode::ListRow> driveLogRows(const DriveLogs& logs);
// The self-test line of a drive, or none when it offers no test and runs none.
std::optional<SelfTestLine> selfTestLine(const decode::SelfTestSummary& tests);
// The drive as its limit line and the limit list name it: the model, and what tells it from
// another of its model (the serial number, else its port or World Wide Name).
std::string driveCaption(const DriveIdentity& identity);

}  // namespace korvane::desktop
