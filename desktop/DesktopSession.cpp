#include "DesktopSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

#include "ControlText.h"
#include "DriveLimits.h"
#include "NvmeDriver.h"
#include "ReportFile.h"
#include "ScanBudget.h"
#include "SystemError.h"

namespace korvane::desktop {

namespace {

std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "14:05" in the local time zone; only ever called on the view's thread.
std::string localClockTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&time);
  char text[8] = {};
  if (!local || std::strftime(text, sizeof text, "%H:%M", local) == 0) return {};
  return text;
}

DesktopNotice desktopNotice(const HealthNotice& notice) {
  DesktopNotice desktop;
  desktop.tag = notice.driveKey;
  desktop.summary = notice.summary;
  desktop.body = notice.body;
  switch (notice.urgency) {
    case korvane::NoticeUrgency::Critical:
      desktop.urgency = NoticeUrgency::Critical;
      break;
    case korvane::NoticeUrgency::Normal:
      desktop.urgency = NoticeUrgency::Normal;
      break;
    case korvane::NoticeUrgency::Low:
      desktop.urgency = NoticeUrgency::Low;
      break;
  }
  // A recovery is news of a device, not of its error.
  desktop.category = notice.kind == NoticeKind::Recovered ? "device" : "device.error";
  desktop.offersAnswers = notice.offersActions;
  return desktop;
}

std::string requestWords(SelfTestRequest request) {
  switch (request) {
    case SelfTestRequest::Short:
      return "a short self-test";
    case SelfTestRequest::Extended:
      return "an extended self-test";
    case SelfTestRequest::Conveyance:
      return "a conveyance self-test";
    case SelfTestRequest::Abort:
      return "the abort of the running self-test";
  }
  return {};
}

std::string askingStatus(const SelfTestOrder& order) {
  return "Asking " + order.caption + " for " + requestWords(order.request) + "\u2026";
}

// The length in UTF-16 code units of the UTF-8 character that starts with `lead`, and its length
// in bytes. A byte that starts no character counts as one of each.
std::pair<std::size_t, std::size_t> characterAt(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t bytes = 1;
  if (lead >= 0xF0 && lead < 0xF8)
    bytes = 4;
  else if (lead >= 0xE0)
    bytes = lead < 0xF0 ? 3 : 1;
  else if (lead >= 0xC0)
    bytes = 2;
  bytes = std::min(bytes, text.size() - at);
  return {bytes == 4 ? 2 : 1, bytes};
}

std::size_t utf16Units(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [u, bytes] = characterAt(text, at);
    units += u;
    at += bytes;
  }
  return units;
}

// The longest beginning of `line` of at most `units` UTF-16 code units, whole characters only.
std::string leadingUnits(const std::string& line, std::size_t units) {
  std::size_t used = 0, at = 0;
  while (at < line.size()) {
    const auto [u, bytes] = characterAt(line, at);
    if (used + u > units) break;
    used += u;
    at += bytes;
  }
  return line.substr(0, at);
}

}  // namespace

std::string clipToolTip(const std::string& text, std::size_t units) {
  if (utf16Units(text) <= units) return text;
  static const std::string kEllipsis = "\u2026";  // one UTF-16 unit
  std::string clipped;
  std::size_t used = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t separator = clipped.empty() && start == 0 ? 0 : 1;
    const std::size_t lineUnits = utf16Units(line);
    if (used + separator + lineUnits <= units) {
      if (separator) clipped += '\n';
      clipped += line;
      used += separator + lineUnits;
      start = end + 1;
      continue;
    }
    // The first line that does not fit is cut, with "…" after what of it fits, when anything
    // of it does.
    if (used + separator + 1 < units) {
      if (separator) clipped += '\n';
      clipped += leadingUnits(line, units - used - separator - 1) + kEllipsis;
    } else if (clipped.empty() && units >= 1) {
      clipped = kEllipsis;
    } else if (!clipped.empty() && units >= 1) {
      // No room for a piece of the next line: the last kept one ends with "…" instead.
      const std::size_t lastBreak = clipped.rfind('\n');
      const std::size_t lastStart = lastBreak == std::string::npos ? 0 : lastBreak + 1;
      const std::string last = clipped.substr(lastStart);
      const std::size_t before = used - utf16Units(last);
      clipped = clipped.substr(0, lastStart) + leadingUnits(last, units - before - 1) + kEllipsis;
    }
    break;
  }
  return clipped;
}

std::string reportBytes(const std::vector<std::string>& lines) {
  std::vector<std::string> escaped;
  escaped.reserve(lines.size());
  for (const std::string& line : lines) escaped.push_back(escapeControlCharacters(line));
  return reportText(escaped);
}

std::string pageKey(const DrivePage& page) {
  return page.key.empty() ? kTabKeyPrefix + page.caption : page.key;
}

struct DesktopSession::State {
  int refreshCount = 0;
  int refreshesShown = 0;
  // The page the last run kept, shown after the first refresh.
  std::string keptPage;
  std::shared_ptr<smart::ScanBudget> budget;
  std::vector<SelfTestOrder> pendingSelfTests;
  bool refreshAgain = false;
  // A report asked for, and the refreshes started before the asking: the one after them saves it.
  std::string reportPath;
  int refreshesBeforeReport = 0;
  std::vector<std::string> lastMessages;
  std::vector<DriveRow> driveRows;
  // The drive each page of the pages on show is about: the kernel's name, and whether NVMe.
  std::map<int, std::pair<std::string, bool>> pageDrives;
  NoticeStates noticeStates;
  std::string noticeProblem;
  std::string noDriveReason;
};

DesktopSession::DesktopSession(SessionServices services, OptionsModel& options)
    : services_(std::move(services)), options_(options), state_(std::make_unique<State>()) {
  if (!services_.now) services_.now = systemNow;
  if (!services_.clockTime) services_.clockTime = localClockTime;
  // Before the first refresh: no drive read yet.
  tray_.text = "X";
  tray_.toolTip = "Korvane";
}

DesktopSession::~DesktopSession() {
  stopReading();
}

void DesktopSession::load() {
  if (services_.settings) {
    loadSettings(*services_.settings, options_);
    state_->keptPage = services_.settings->read(settings::kPageOnShow);
  }
  if (services_.noticeStore) {
    std::string problem;
    state_->noticeStates = services_.noticeStore->load(problem);
    state_->noticeProblem = problem;
    // What could not be used is replaced at once by what is known: nothing.
    if (!problem.empty()) {
      state_->noticeStates.clear();
      if (const int error = services_.noticeStore->save(state_->noticeStates); error != 0)
        state_->noticeProblem += "; " + saveErrorMessage(error);
    }
  }
}

const NoticeStates& DesktopSession::noticeStates() const {
  return state_->noticeStates;
}

const std::string& DesktopSession::noticeProblem() const {
  return state_->noticeProblem;
}

std::optional<DesktopSession::Job> DesktopSession::beginRefresh() {
  // A tick or a command while a refresh is under way starts nothing: its reading is fresh, and a
  // refresh inside one that is taking its results in would lose them.
  if (refreshing_) return std::nullopt;
  refreshing_ = true;
  Job job;
  job.number = ++state_->refreshCount;
  ScanOptions scanOptions;
  scanOptions.wakeDisks = options_.wakeDisks();
  scanOptions.limits = options_.limitSettings();
  state_->budget = std::make_shared<smart::ScanBudget>();
  scanOptions.budget = state_->budget.get();
  const RefreshSources sources{services_.driver, services_.nvmeDriver, services_.volumes,
                               services_.startSelfTest};
  job.reading = std::make_shared<RefreshReading>();
  // The reading owns what it reads with: a copy of the drive table, the budget and the self-tests
  // asked for since the last one, which it starts before it reads.
  job.read = [reading = job.reading, sources, scanOptions, table = driveTable_,
              budget = state_->budget, orders = std::exchange(state_->pendingSelfTests, {})] {
    *reading = readForRefresh(sources, table, scanOptions, orders);
  };
  return job;
}

void DesktopSession::stopReading() {
  if (state_ && state_->budget) state_->budget->end();
}

void DesktopSession::askReport(const std::string& path) {
  if (path.empty()) return;
  // The report is of a refresh started from now on: after the one under way, if there is one.
  state_->reportPath = path;
  state_->refreshesBeforeReport = state_->refreshCount;
  if (refreshing_) state_->refreshAgain = true;
}

namespace {

// The words of the page shown when no drive could be read.
std::string whyNoDrive(const SessionServices& services, const std::optional<int>& openError) {
  const std::string& helper = services.helperPath;
  if (openError && smart::isRightsError(*openError) && !helper.empty())
    return "The SMART helper has not been given its rights, so the disks cannot be asked (" +
           systemErrorMessage(*openError) +
           "). Give them to it with:\n\n    sudo setcap "
           "cap_sys_rawio,cap_sys_admin,cap_dac_read_search+ep " +
           helper;
  if (openError && *openError == ENOENT && !helper.empty() && services.fileExists &&
      !services.fileExists(helper))
    return "The SMART helper is missing: Korvane looks for it at " + helper + ".";
  if (openError)
    return "The ATA disks could not be asked (" + systemErrorMessage(*openError) + ").";
  std::string reason = "No ATA or NVMe drive was found.";
  const std::string machine = services.virtualMachine ? services.virtualMachine() : std::string();
  if (!machine.empty())
    reason += " This looks like a virtual machine (" + machine +
              "): its virtual disks usually carry no SMART data.";
  reason +=
      " A disk behind a USB bridge that does not pass ATA commands through cannot be read "
      "either.";
  return reason;
}

// What the drives of the table are, for the values of the user's own still kept by a former name.
std::vector<DriveIdentity> tableDrives(const DriveTable& table) {
  std::vector<DriveIdentity> drives;
  const auto add = [&drives](const DriveSlot& slot) {
    if (slot.identity) drives.push_back(*slot.identity);
  };
  for (const DriveSlot& slot : table.scanned()) add(slot);
  for (const auto* list : {&table.nvme, &table.asleep, &table.unread})
    for (const DriveSlot& slot : *list) add(slot);
  return drives;
}

}  // namespace

Refreshed DesktopSession::finishRefresh(RefreshReading& reading, int number) {
  struct Settle {  // whatever happens, the session can refresh again
    DesktopSession& session;
    ~Settle() {
      session.refreshing_ = false;
      session.state_->budget.reset();
    }
  } settle{*this};
  State& state = *state_;
  Refreshed refreshed;
  refreshed.volumes = std::move(reading.volumes);

  // The page on show stays on show: the same drive's, wherever the scan puts it now (the page
  // the last run kept, at the first refresh).
  const std::string wanted = state.refreshesShown++ == 0 ? state.keptPage : pageOnShow_;

  driveTable_ = std::move(reading.table);
  const std::int64_t now = services_.now();
  PageBuilder builder(memory_, now, services_.clockTime);
  builder.offerSelfTests(static_cast<bool>(services_.startSelfTest));
  builder.namePages(reading.view.pageIdentities());
  reading.view.replay(builder);
  pages_ = builder.takePages();
  // The timer follows a running test, and returns to the refresh time once a whole reading finds
  // none.
  const bool whole = reading.failure.empty();
  if (builder.selfTestRunning() || (reading.scanned && whole))
    options_.followSelfTest(builder.selfTestRunning());
  state.noDriveReason =
      reading.scanned && pages_.empty() ? whyNoDrive(services_, builder.openError()) : "";
  refreshed.noDriveReason = state.noDriveReason;

  state.pageDrives.clear();
  for (const DeviceRecord& device : reading.scan.devices)
    if (!device.name.empty()) state.pageDrives[device.page] = {device.name, false};
  for (const NvmeRecord& drive : reading.scan.nvme)
    if (!drive.controller.empty()) state.pageDrives[drive.page] = {drive.controller, true};

  refreshed.scannedWhole = reading.scanned && whole;
  if (refreshed.scannedWhole) {
    lastScan_ = std::move(reading.scan);
    // A sleeping disk carries the verdict on its last awake reading, and a disk not read its
    // last reading, by what this session remembers from before this scan.
    memory_.complete(lastScan_, options_.limitSettings(), services_.clockTime, driveTable_);
    memory_.remember(lastScan_, now);
  }
  if (reading.scanned) {
    auto limits = options_.driveLimits();
    if (settings::adoptFormerNames(limits, tableDrives(driveTable_))) {
      options_.setDriveLimits(std::move(limits));
      storeDriveLimits();
    }
  }
  state.driveRows =
      listDrives(refreshed.scannedWhole ? lastScan_ : reading.scan, driveTable_,
                 [this](const DeviceRecord& device) { return memory_.knownIdentity(device); });
  refreshed.driveRows = state.driveRows;

  refreshed.pageToShow = wanted;
  if (wanted != kVolumePageKey && wanted != kDrivesPageKey) {
    refreshed.pageToShow.clear();
    for (const DrivePage& page : pages_) {
      const auto former = page.identity ? formerIdentity(*page.identity) : std::nullopt;
      if (pageKey(page) == wanted || (former && settings::driveKey(*former) == wanted)) {
        refreshed.pageToShow = pageKey(page);
        break;
      }
    }
  }
  if (!refreshed.pageToShow.empty()) pageOnShow_ = refreshed.pageToShow;

  const TraySummary summary = summarize(driveTable_);
  raiseAlarmIfDue(summary);
  tray_ = trayState(summary);
  refreshed.tray = tray_;
  if (refreshed.scannedWhole) reviewHealth();

  const bool report = !state.reportPath.empty() && number > state.refreshesBeforeReport;
  std::vector<std::string> messages = builder.messages();
  if (!whole && !report) messages.push_back(reading.failure);
  // Each message once: what went wrong the same way at the refresh before was said then, and the
  // pages and the tooltip keep saying it.
  for (const std::string& message : messages)
    if (std::find(state.lastMessages.begin(), state.lastMessages.end(), message) ==
        state.lastMessages.end())
      refreshed.messages.push_back(message);
  state.lastMessages = std::move(messages);

  for (const auto& [order, start] : reading.selfTestStarts) {
    refreshed.status.push_back(start.message);
    switch (start.outcome) {
      case SelfTestStart::Outcome::Started:
        break;
      case SelfTestStart::Outcome::Asleep:
        // Never woken without the user saying so.
        if (!order.wakeIfAsleep) refreshed.askToWake.push_back(order);
        break;
      default:
        refreshed.messages.push_back(start.message);
        break;
    }
  }
  if (report) {
    ReportDue due;
    due.path = std::exchange(state.reportPath, {});
    for (const std::string& line : reading.reportLines)
      due.lines.push_back(escapeControlCharacters(line));
    due.failure = reading.failure;
    refreshed.report = std::move(due);
  }
  refreshed.refreshAgain = std::exchange(state.refreshAgain, false);
  refreshed.pages = pages_;
  return refreshed;
}

void DesktopSession::raiseAlarmIfDue(const TraySummary& summary) {
  if (!alarmDue(summary) || !services_.power || !services_.balloon || !services_.sound) return;
  AlarmServices alarm{*services_.power, *services_.balloon, *services_.sound, services_.soundFile};
  raiseTemperatureAlarm(options_.alarmOptions(), alarm, kAlarmTitle, alarmText(summary),
                        kAlarmIcon);
}

TrayState DesktopSession::trayState(const TraySummary& summary) const {
  TrayState tray;
  tray.text = std::to_string(summary.maxTemperature);
  tray.color = summary.color;
  // Without any drive the number stays, and the tooltip says why in words.
  const std::string& reason = state_->noDriveReason;
  tray.toolTip = reason.empty() ? summary.temperatureHint
                                : "No drive could be read: " + reason.substr(0, reason.find('\n'));
  tray.failingMark = summary.anyFailing;
  return tray;
}

void DesktopSession::reviewHealth() {
  if (!services_.notifications) return;
  NoticeDecision decision =
      decideNotices(state_->noticeStates, judgeDrives(lastScan_), services_.now());
  // Kept before they are sent: a notice is never sent twice, even when the program ends now.
  keepNotices(std::move(decision.states));
  for (const HealthNotice& notice : decision.notices)
    services_.notifications->notify(desktopNotice(notice));
}

void DesktopSession::keepNotices(NoticeStates states) {
  if (states == state_->noticeStates) return;
  state_->noticeStates = std::move(states);
  if (!services_.noticeStore) return;
  const int error = services_.noticeStore->save(state_->noticeStates);
  state_->noticeProblem = error == 0 ? std::string() : saveErrorMessage(error);
}

std::optional<std::string> DesktopSession::answerNotice(const std::string& driveKey,
                                                        NoticeAnswer answer) {
  NoticeStates states = state_->noticeStates;
  switch (answer) {
    case NoticeAnswer::Open:
      return driveKey;
    case NoticeAnswer::RemindLater:
      remindLater(states, driveKey, services_.now());
      break;
    case NoticeAnswer::QuietUntilWorse:
      quietUntilWorse(states, driveKey);
      break;
  }
  keepNotices(std::move(states));
  return std::nullopt;
}

const DrivePage* DesktopSession::pageOf(int scanPage) const {
  for (const DrivePage& page : pages_)
    if (page.scanPage == scanPage) return &page;
  return nullptr;
}

// Kept at once, as a choice made outside the options dialog has no OK to wait for.
void DesktopSession::storeDriveLimits() {
  if (!services_.settings) return;
  settings::writeDriveLimits(*services_.settings, options_.driveLimits());
  services_.settings->sync();
}

DesktopSession::Relimited DesktopSession::setDriveLimit(int scanPage, std::optional<int> celsius) {
  const DrivePage* page = pageOf(scanPage);
  if (page && page->limit && page->limit->identity) {
    options_.setDriveLimit(*page->limit->identity, celsius);
    storeDriveLimits();
  }
  return applyLimits();
}

DesktopSession::Relimited DesktopSession::adoptMakerLimit(int scanPage) {
  const DrivePage* page = pageOf(scanPage);
  if (!page || !page->limit) return applyLimits();
  const auto adoptable = page->limit->alarm.maker.adoptable();
  if (!adoptable) return applyLimits();
  return setDriveLimit(scanPage, *adoptable);
}

DesktopSession::Relimited DesktopSession::applyLimits() {
  const LimitSettings settings = options_.limitSettings();
  Relimited relimited;
  for (DrivePage& page : pages_) {
    if (!page.limit) continue;
    AlarmLimit alarm = page.limit->alarm;
    alarm.limit = effectiveLimit(settings, page.limit->identity, alarm.automatic);
    page.limit = limitLine(page.limit->identity, alarm, page.caption);
    relimited.lines[page.scanPage] = *page.limit;
    relimited.temperatures[page.scanPage] = page.temperature;
  }
  const auto relimit = [&](DriveSlot& slot) {
    slot.alarm.limit = effectiveLimit(settings, slot.identity, slot.alarm.automatic);
  };
  for (DriveSlot& slot : driveTable_.scanned()) relimit(slot);
  for (auto* list : {&driveTable_.nvme, &driveTable_.asleep, &driveTable_.unread})
    for (DriveSlot& slot : *list) relimit(slot);
  for (DeviceRecord& device : lastScan_.devices)
    if (device.alarm)
      device.alarm->limit =
          effectiveLimit(settings, driveIdentity(device), device.alarm->automatic);
  for (NvmeRecord& drive : lastScan_.nvme)
    drive.alarm.limit = effectiveLimit(settings, driveIdentity(drive), drive.alarm.automatic);
  relimitRows(state_->driveRows, settings);
  relimited.driveRows = state_->driveRows;
  tray_ = trayState(summarize(driveTable_));
  relimited.tray = tray_;
  return relimited;
}

std::optional<TemperatureLimit> DesktopSession::limitOf(const DriveIdentity& drive) const {
  const auto find = [&](const DriveSlot& slot) { return slot.identity == drive; };
  for (const DriveSlot& slot : driveTable_.scanned())
    if (find(slot)) return slot.alarm.limit;
  for (const auto* list : {&driveTable_.nvme, &driveTable_.asleep, &driveTable_.unread})
    for (const DriveSlot& slot : *list)
      if (find(slot)) return slot.alarm.limit;
  if (const auto own = options_.driveLimit(drive)) return TemperatureLimit{*own, LimitSource::User};
  if (drive.kind == "ata") return ataAutomaticLimit(options_.criticalTemperature());
  return std::nullopt;
}

std::vector<DriveLimitRequest> DesktopSession::driveLimitRequests() const {
  std::vector<DriveLimitRequest> requests;
  const auto add = [&](const DriveSlot& slot) {
    if (!slot.identity) return;
    for (const DriveLimitRequest& known : requests)
      if (known.identity == *slot.identity) return;
    requests.push_back({*slot.identity, driveCaption(*slot.identity), slot.alarm.automatic,
                        options_.driveLimit(*slot.identity), slot.alarm.maker});
  };
  for (const DriveSlot& slot : driveTable_.scanned()) add(slot);
  for (const DriveSlot& slot : driveTable_.asleep) add(slot);
  for (const DriveSlot& slot : driveTable_.unread) add(slot);
  for (const DriveSlot& slot : driveTable_.nvme) add(slot);
  // Values of the user's own for drives not connected now, so they can be dropped.
  for (const auto& [identity, celsius] : options_.driveLimits()) {
    const bool shown =
        std::any_of(requests.begin(), requests.end(),
                    [&drive = identity](const auto& request) { return request.identity == drive; });
    if (!shown) requests.push_back({identity, driveCaption(identity), std::nullopt, celsius, {}});
  }
  return requests;
}

DesktopSession::SelfTestAsk DesktopSession::requestSelfTest(int scanPage, SelfTestRequest request) {
  SelfTestAsk ask;
  const DrivePage* page = pageOf(scanPage);
  if (!page) return ask;
  SelfTestOrder order;
  order.caption = page->caption;
  order.request = request;
  // The drive is named by the scan whose pages are on show.
  if (const auto drive = state_->pageDrives.find(scanPage); drive != state_->pageDrives.end()) {
    order.drive = drive->second.first;
    order.nvme = drive->second.second;
  }
  if (order.drive.empty()) {
    ask.message =
        "No self-test can be started on " + page->caption + ": the system does not name the drive.";
    return ask;
  }
  if (request == SelfTestRequest::Extended) {
    const auto& tests = page->testsOnShow;
    const std::string estimate = tests && tests->extendedMinutes
                                     ? decode::durationEstimateText(*tests->extendedMinutes)
                                     : "not given";
    ask.question = "Start an extended self-test on " + page->caption +
                   "?\n\nThe drive's own estimate of its length: " + estimate +
                   ". The drive stays in use meanwhile, more slowly; \"Abort test\" stops it.";
    ask.toConfirm = std::move(order);
    return ask;
  }
  ask.status = confirmSelfTest(order);
  ask.queued = std::move(order);
  return ask;
}

std::string DesktopSession::confirmSelfTest(SelfTestOrder order) {
  std::string status = askingStatus(order);
  state_->pendingSelfTests.push_back(std::move(order));
  if (refreshing_) state_->refreshAgain = true;
  return status;
}

void DesktopSession::wakeForSelfTest(SelfTestOrder order) {
  order.wakeIfAsleep = true;
  state_->pendingSelfTests.push_back(std::move(order));
  if (refreshing_) state_->refreshAgain = true;
}

void DesktopSession::saveOptions() {
  if (!services_.settings) return;
  saveSettings(*services_.settings, options_);
}

void DesktopSession::keepWindow(int width, int height) {
  if (!services_.settings) return;
  settings::SettingsStorage& storage = *services_.settings;
  storage.write(settings::kWindowWidth, settings::kWindowWidth.bounded(width));
  storage.write(settings::kWindowHeight, settings::kWindowHeight.bounded(height));
  // A page no drive names is known only within the run.
  const bool named = pageOnShow_.rfind(kTabKeyPrefix, 0) != 0;
  storage.write(settings::kPageOnShow, named ? pageOnShow_ : std::string());
  storage.sync();
}

std::optional<std::pair<int, int>> DesktopSession::keptWindowSize() const {
  if (!services_.settings) return std::nullopt;
  const int width = services_.settings->read(settings::kWindowWidth);
  const int height = services_.settings->read(settings::kWindowHeight);
  if (width <= 0 || height <= 0) return std::nullopt;
  return std::pair{width, height};
}

}  // namespace korvane::desktop
