/*
 * Turns one scan's recorded calls into plain page values, plus the line builders those pages
 * share. PageBuilder, a ScanView, receives the calls in scan order. createPage appends a page
 * numbered by its position, and each show method finds that page through pageAt, ignoring any
 * number no createPage gave. Identities from namePages give pages their settings keys, whether the
 * pages already exist or are created later. For a disk that is asleep or not read, DiskMemory
 * supplies an identity seen earlier in the session and the last awake reading, shown greyed with
 * its time. The free functions are public so that a line can be rebuilt without a scan, as the
 * limit line is after a limit changes.
 */
#include "DrivePages.h"

#include <algorithm>
#include <utility>

#include "Attributes.h"
#include "DriveLimits.h"
#include "ErrorLog.h"
#include "Identify.h"
#include "Nvme.h"
#include "SystemError.h"

namespace korvane::desktop {

namespace {

// Separator between a title or notice and its detail. It is kept as a char array so that both
// kDash + std::string and std::string(kDash) + literal concatenate.
constexpr char kDash[] = " \u2014 ";

// Only Failing and Warning colour the line; any other verdict, Unknown included, reads Cool.
decode::Heat verdictHeat(Verdict verdict) {
  switch (verdict) {
    case Verdict::Failing:
      return decode::Heat::Hot;
    case Verdict::Warning:
      return decode::Heat::Warm;
    default:
      return decode::Heat::Cool;
  }
}

// Names match exactly as the drive's supported list spells them: "short", "extended",
// "conveyance", "abort".
bool offers(const decode::SelfTestSummary& tests, std::string_view name) {
  return std::find(tests.supported.begin(), tests.supported.end(), name) != tests.supported.end();
}

// The drive's own estimate of a test, for its button's tooltip.
std::string estimateTip(const std::optional<int>& minutes) {
  if (!minutes) return "The drive gives no estimate of its length.";
  return "The drive's own estimate: " + decode::durationEstimateText(*minutes) + ".";
}

// A page whose identity could not be had: known by the device's number.
std::string unnamedCaption(const DeviceRecord& device) {
  // Device number 3 gives "Drive 3".
  return "Drive " + std::to_string(device.device);
}

}  // namespace

// Model "X" with distinguishing name "S123" gives "X (S123)"; an empty distinguishing name leaves
// just the model.
std::string driveCaption(const DriveIdentity& identity) {
  std::string text = identity.model;
  const std::string& distinct = distinguishingName(identity);
  if (!distinct.empty()) text += " (" + distinct + ")";
  return text;
}

HealthLine healthLine(const Assessment& assessment, const std::string& readAt) {
  HealthLine line;
  line.verdict = assessment.verdict;
  line.title = std::string(verdictTitle(assessment.verdict));
  line.readAt = readAt;
  // Detail starts with the time only for an older reading. Then comes the first reason, else a
  // passed self-check, else nothing. Reasons ["A", "B"] give detail " — A" and tooltip "A\nB".
  if (!readAt.empty()) line.detail = " (last reading, " + readAt + ")";
  if (!assessment.reasons.empty())
    line.detail += kDash + assessment.reasons.front();
  else if (assessment.selfCheck == smart::SelfCheck::Passed)
    line.detail += std::string(kDash) + "its own self-check passed";
  // Reasons are joined by newlines, with none before the first.
  for (const std::string& reason : assessment.reasons)
    line.tooltip += (line.tooltip.empty() ? "" : "\n") + reason;
  if (assessment.reasons.empty()) line.tooltip = "Nothing the drive reports points to a fault.";
  line.heat = verdictHeat(assessment.verdict);
  return line;
}

// Prefers both figures, then the recommendation alone, then the limit alone. Empty means the view
// draws no second line.
std::string makerFiguresText(const MakerLimits& maker) {
  if (maker.recommended && maker.limit)
    return "The maker recommends at most " + std::to_string(*maker.recommended) +
           " \u00B0C (limit " + std::to_string(*maker.limit) + " \u00B0C)";
  if (maker.recommended)
    return "The maker recommends at most " + std::to_string(*maker.recommended) + " \u00B0C";
  if (maker.limit) return "The maker's limit is " + std::to_string(*maker.limit) + " \u00B0C";
  return {};
}

LimitLine limitLine(const std::optional<DriveIdentity>& identity, const AlarmLimit& alarm,
                    const std::string& pageCaption) {
  LimitLine line;
  line.identity = identity;
  line.alarm = alarm;
  line.caption = identity ? driveCaption(*identity) : pageCaption;
  line.text = limitCaption(alarm.limit);
  // A drive that cannot be told from another cannot keep a value of its own.
  line.offersChange = identity.has_value();
  line.makerText = makerFiguresText(alarm.maker);
  const std::optional<int> adoptable = alarm.maker.adoptable();
  // "Use N °C" is hidden when that value is already the user's own limit. Maker 60 with limit {60,
  // User} offers nothing; with {60, Drive} or {70, User} it offers 60.
  if (identity && adoptable && alarm.limit != TemperatureLimit{*adoptable, LimitSource::User})
    line.adoptable = adoptable;
  return line;
}

std::vector<decode::ListRow> driveLogRows(const DriveLogs& logs) {
  using decode::ListRow;
  using decode::Picture;
  const decode::SelfTestSummary& tests = logs.selfTests;
  // Relies on selfTestRows giving at least its heading row, since "Tests offered" is inserted at
  // index 1, just below it.
  std::vector<ListRow> rows = decode::selfTestRows(tests);
  // What the drive offers, right below the heading, each with the drive's own estimate.
  std::string offered;
  for (const std::string& name : tests.supported) {
    // Abort is not a test to run, so it is left out of the offered list.
    if (name == "abort") continue;
    const std::optional<int> minutes = name == "short"        ? tests.shortMinutes
                                       : name == "extended"   ? tests.extendedMinutes
                                       : name == "conveyance" ? tests.conveyanceMinutes
                                                              : std::nullopt;
    // Supported {short, extended, abort}, with only a short estimate, gives "short, <its
    // estimate>; extended".
    offered += (offered.empty() ? "" : "; ") + name;
    if (minutes) offered += ", " + decode::durationEstimateText(*minutes);
  }
  rows.insert(rows.begin() + 1, ListRow{"Tests offered", Picture::AttributeRow, Picture::None,
                                        offered.empty() ? "none" : offered});
  // An NVMe drive's count of error information log entries is a row of its health list above.
  if (logs.errorLog) {
    const auto errorRows = decode::errorLogRows(*logs.errorLog);
    rows.insert(rows.end(), errorRows.begin(), errorRows.end());
  }
  return rows;
}

std::optional<SelfTestLine> selfTestLine(const decode::SelfTestSummary& tests) {
  SelfTestLine line;
  line.running = tests.running.has_value();
  const bool anyStart =
      offers(tests, "short") || offers(tests, "extended") || offers(tests, "conveyance");
  // A drive that neither runs a test nor offers a start gets no line, so no button row is drawn.
  if (!line.running && !anyStart) return std::nullopt;
  if (line.running) {
    // While a test runs no other is started: its progress, and its abort where offered.
    line.donePercent = 100 - tests.running->remainingPercent;
    line.progressText = decode::progressText(*tests.running);
    // While a test runs, no start flag is set, so the view shows only progress and, where offered,
    // abort.
    line.abortTest = offers(tests, "abort");
    return line;
  }
  line.shortTest = offers(tests, "short");
  line.extendedTest = offers(tests, "extended");
  line.conveyanceTest = offers(tests, "conveyance");
  if (line.shortTest) line.shortTip = estimateTip(tests.shortMinutes);
  if (line.extendedTest) line.extendedTip = estimateTip(tests.extendedMinutes);
  if (line.conveyanceTest) line.conveyanceTip = estimateTip(tests.conveyanceMinutes);
  return line;
}

PageBuilder::PageBuilder(DiskMemory& memory, std::int64_t now,
                         std::function<std::string(std::int64_t)> clockTime)
    : memory_(memory), now_(now), clockTime_(std::move(clockTime)) {}

// Keeps the identities for pages created later and names the pages already built, by scanPage. A
// page whose index is out of range or has no identity keeps its key.
void PageBuilder::namePages(const std::vector<std::optional<DriveIdentity>>& identities) {
  names_ = identities;
  for (DrivePage& page : pages_) {
    const auto at = static_cast<std::size_t>(page.scanPage);
    if (at >= names_.size() || !names_[at]) continue;
    page.identity = names_[at];
    page.key = settings::driveKey(*page.identity);
  }
}

DrivePage* PageBuilder::pageAt(int page) {
  // Indexing pages_ by number holds because createPage numbers each page by the count before it.
  if (page < 0 || static_cast<std::size_t>(page) >= pages_.size()) return nullptr;
  return &pages_[static_cast<std::size_t>(page)];
}

void PageBuilder::showMessage(const std::string& text) {
  messages_.push_back(text);
}

void PageBuilder::showOpenFailure(int error) {
  // Kept apart from the message so the session can act on the error number.
  openError_ = error;
  messages_.push_back("The ATA disks could not be read (" + systemErrorMessage(error) + ")");
}

int PageBuilder::createPage() {
  // The first page is 0. After continueFrom with three pages, the next is 3.
  const int number = static_cast<int>(pages_.size());
  DrivePage page;
  page.scanPage = number;
  const auto at = static_cast<std::size_t>(number);
  if (at < names_.size() && names_[at]) {
    page.identity = names_[at];
    page.key = settings::driveKey(*page.identity);
  }
  pages_.push_back(std::move(page));
  return number;
}

void PageBuilder::showIdentifyData(int page, const decode::IdentifyData& identify) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  // The caption is replaced, but labels are appended to any the page already has.
  sheet->caption = decode::identifyCaption(identify);
  const auto labels = decode::identifyLabels(identify);
  sheet->labels.insert(sheet->labels.end(), labels.begin(), labels.end());
}

void PageBuilder::showSmartAttributes(int page, const decode::AttributeTable& table, int) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  sheet->rows = decode::attributeRows(table);
  sheet->hasList = true;
  // Only a decoded label becomes the coloured temperature label; a table without one leaves the
  // page with none.
  if (const auto label = decode::temperatureLabel(table))
    sheet->temperature = TemperatureLabel{*label, *table.temperature, false};
}

void PageBuilder::showNvmeDrive(int page, const decode::NvmeDrive& drive) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  sheet->nvme = true;
  sheet->device = drive.controller;
  sheet->caption = decode::nvmeCaption(drive);
  const auto labels = decode::nvmeLabels(drive);
  sheet->labels.insert(sheet->labels.end(), labels.begin(), labels.end());
  // Replaces any rows, so the logs' rows must come after this call.
  sheet->rows = decode::nvmeHealthRows(drive);
  sheet->hasList = true;
  if (const auto label = decode::nvmeTemperatureLabel(drive))
    sheet->temperature = TemperatureLabel{*label, *drive.temperature, false};
  // What could not be read (the health log without the helper's rights).
  if (!drive.status.empty()) sheet->lines.push_back({drive.status, LineTone::Problem});
}

void PageBuilder::showOldReading(DrivePage& page, const DiskMemory::AwakeReading& last,
                                 const std::string& time) {
  // The old reading replaces the rows. listGreyed and the "Last reading" text mark it so the view
  // never colours it as current.
  page.rows = decode::attributeRows(last.attributes);
  page.hasList = true;
  page.listGreyed = true;
  if (auto label = decode::temperatureLabel(last.attributes)) {
    const int celsius = *last.attributes.temperature;
    // The label's text is rewritten with the reading's time and degrees, e.g. "Last reading,
    // 14:05: 41 C".
    label->text = "Last reading, " + time + ": " + std::to_string(celsius) + " C";
    page.temperature = TemperatureLabel{std::move(*label), celsius, true};
  }
}

void PageBuilder::showAsleep(int page, const DeviceRecord& device) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  sheet->device = device.name;
  // The identity is filled from memory only when this record has none. Otherwise the caption and
  // labels come from the scan's own identify call.
  if (!device.identify) {
    // Not to be had without waking the disk: the identity read at this device earlier in this
    // session, if any.
    if (const decode::IdentifyData* known = memory_.knownIdentity(device))
      showIdentifyData(page, *known);
    else
      sheet->caption = unnamedCaption(device);
  }
  // Passing now_ lets the memory note the sleep start when the disk is first found asleep and keep
  // it on later refreshes.
  std::string notice = "Asleep since " + clockTime_(memory_.asleepSince(device, now_)) + kDash +
                       "SMART data not read, so as not to wake the disk";
  const DiskMemory::AwakeReading* last = memory_.lastAwake(device);
  const std::string lastTime = last ? clockTime_(last->time) : std::string();
  if (last) notice += "\nLast read while awake at " + lastTime + ":";
  sheet->lines.push_back({std::move(notice), LineTone::Asleep});
  if (!last) return;
  showOldReading(*sheet, *last, lastTime);
  // An Unknown verdict from the old reading leaves the page without a health line.
  if (last->assessment.verdict != Verdict::Unknown)
    sheet->health = healthLine(last->assessment, lastTime);
}

void PageBuilder::showReadFailure(int page, const DeviceRecord& device) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  if (!device.name.empty()) sheet->device = device.name;
  const decode::IdentifyData* identify = memory_.knownIdentity(device);
  if (!device.identify) {
    if (identify)
      showIdentifyData(page, *identify);
    else
      sheet->caption = unnamedCaption(device);
  }
  std::string notice = "Not read at " + clockTime_(now_);
  // A failure reason is added only when the record carries one.
  if (device.readFailure) notice += kDash + describe(*device.readFailure);
  // This reading's attributes are listed: the notice goes above them.
  if (sheet->hasList) {
    sheet->lines.push_back({std::move(notice), LineTone::Problem});
    return;
  }
  const DiskMemory::AwakeReading* last =
      identify && !device.attributes ? memory_.lastAwake(device) : nullptr;
  const std::string lastTime = last ? clockTime_(last->time) : std::string();
  if (last) notice += "\nLast read at " + lastTime + ":";
  sheet->lines.push_back({std::move(notice), LineTone::NotRead});
  if (last) showOldReading(*sheet, *last, lastTime);
}

void PageBuilder::showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                                       const AlarmLimit& alarm) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  // The identity given here overrides any from namePages, keying the page to the drive whose limit
  // it shows.
  if (identity) {
    sheet->identity = identity;
    sheet->key = settings::driveKey(*identity);
  }
  // Falls back to the page's caption for an unnamed drive, so this must follow the calls that set
  // the caption.
  sheet->limit = limitLine(identity, alarm, sheet->caption);
}

void PageBuilder::showHealth(int page, const Assessment& assessment) {
  if (DrivePage* sheet = pageAt(page)) sheet->health = healthLine(assessment);
}

void PageBuilder::showDriveLogs(int page, const DriveLogs& logs) {
  DrivePage* sheet = pageAt(page);
  if (!sheet) return;
  const std::vector<decode::ListRow> rows = driveLogRows(logs);
  // Log rows are appended after the attribute or NVMe health rows already on the page.
  sheet->rows.insert(sheet->rows.end(), rows.begin(), rows.end());
  sheet->hasList = true;
  // Set whether or not buttons are offered, so the session learns of a running test in any case.
  if (logs.selfTests.running) selfTestRunning_ = true;
  if (!offerTests_) return;
  sheet->selfTests = selfTestLine(logs.selfTests);
  // The summary is kept only with a button line, giving a later start its estimates.
  if (sheet->selfTests) sheet->testsOnShow = logs.selfTests;
}

}  // namespace korvane::desktop
