// The temperature history of the drives, kept in an SQLite file.
//
// Every refresh records one sample per drive that reported a temperature: the time (UTC seconds),
// the drive's identity (DriveIdentity.h: kind, model, serial, and its World Wide Name or port when
// that is what tells it apart; never its device number, which changes between boots) and degrees
// Celsius. A drive recorded by kind, model and serial alone before World Wide Names and ports
// told drives apart (schema 1) is found again by those, and its history becomes the drive's own
// when it is next recorded. Samples are kept for 7 days; older ones are folded into hourly
// minimum, mean and maximum, which are kept for 5 years. The folding and the removal of expired
// hours happen inside `record`, a few hours' worth per call, so no call ever takes long.
//
// The file uses write-ahead logging and one transaction per refresh, so a crash or a power cut
// loses at most the refresh being written and readers (the command-line export, the history
// window) never block the writer. A file that is not a database or is damaged is renamed aside
// as `<name>.broken-<UTC time>` and a new one is started. Failures to write (full disk, read-only
// folder) never throw: `record` answers `failed`, `failing()` and `lastError()` say why, and
// `takeErrorNotice()` hands the message out once per store, for the window to show once per
// session. Recording resumes by itself when the cause goes away.
//
// The file is outside input: anyone who could put a file there decides what SQLite reads. It is
// opened only when it is a regular file of the user's own (HistoryFile.h: no link followed, no
// FIFO waited on), with SQLite's defensive mode on, schema code untrusted, one value at most
// 1 MB and no other database attached, and it is used only when its schema is exactly the one
// this program writes (its tables, columns and indexes; no view or trigger, nothing added). A
// file that fails that is foreign: a recording store sets it aside like a damaged one, a reading
// store refuses it. Every statement is bounded in time (StoreOptions::longestStatement) and
// `interrupt()` stops the one running from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "DriveIdentity.h"

struct sqlite3;

namespace korvane::history {

// What a drive is, independent of where it is plugged in.
using DriveIdentity = korvane::DriveIdentity;

// One drive's temperature at one refresh.
struct Sample {
  DriveIdentity drive;
  int celsius = 0;
};

struct DriveRecord {
  std::int64_t id = 0;
  DriveIdentity identity;
};

// One point of a drive's history: a single sample (span 0, min = max = celsius, count 1) or an
// hour (span 3600, time = the hour's start, celsius = the hour's mean).
struct Point {
  std::int64_t time = 0;
  std::int32_t span = 0;
  double celsius = 0;
  double min = 0;
  double max = 0;
  std::int32_t count = 1;
  bool operator==(const Point&) const = default;
};

enum class RecordStatus {
  recorded,  // the samples are in the file
  skipped,   // another program held the file for longer than the wait; nothing was written
  failed,    // the file cannot be written: see lastError()
};

struct StoreOptions {
  std::int64_t keepSamplesSeconds = 7 * 86400;            // single samples
  std::int64_t keepHoursSeconds = (5 * 365 + 1) * 86400;  // hourly folds: five years
  int foldStepsPerRecord = 16;  // hours (of one drive each) folded or expired at most per record
  bool syncEveryCommit = true;  // fsync the log at every commit (off only for simulations)
  // The longest one statement may run (each step of opening, a refresh's transaction, a query,
  // each row of the export) before it is stopped: a year's file needs a small part of it.
  std::chrono::milliseconds longestStatement{10'000};
  // The time used to name a broken file set aside; the system clock unless replaced.
  std::function<std::int64_t()> clock;
};

class HistoryStore {
 public:
  static constexpr int kSchemaVersion = 2;
  static constexpr std::int32_t kHour = 3600;

  explicit HistoryStore(StoreOptions options = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens the file for recording, creating it (0600) and its folders (0700) when missing, and
  // brings its schema up to date. A damaged or foreign file is set aside and replaced. False
  // when the file cannot be written (lastError() says why); `record` then tries again at every
  // call.
  bool open(const std::filesystem::path& path);
  // Opens an existing file for reading only (the export, the window); never creates, repairs,
  // migrates, renames or changes the rights of anything. A file of schema 1 is read as it is; a
  // foreign file is refused.
  bool openReadOnly(const std::filesystem::path& path);
  void close();
  bool isOpen() const;
  const std::filesystem::path& path() const { return path_; }

  // Records the samples of one refresh at `time` (UTC seconds) in one transaction, then folds
  // and expires a bounded number of old hours. Never throws.
  RecordStatus record(std::int64_t time, std::span<const Sample> samples);

  // True while the file cannot be written; lastError() says why.
  bool failing() const { return failing_; }
  const std::string& lastError() const { return lastError_; }
  // The message of the first failure of this store, once; nothing afterwards.
  std::optional<std::string> takeErrorNotice();
  // Where the last damaged file was set aside, if one was.
  const std::optional<std::filesystem::path>& setAsidePath() const { return setAside_; }

  // Stops the statement running now and every later one, at once; safe from any thread (the
  // recorder's end calls it while its writer may be inside `record`).
  void interrupt();

  // Every drive that has a history, in the order first seen.
  std::vector<DriveRecord> drives() const;
  // The drive's history: by its identity, or, for a drive now keyed by World Wide Name or port,
  // by the kind, model and serial it was recorded by before (formerIdentity) while no other
  // drive has taken that history.
  std::optional<std::int64_t> findDrive(const DriveIdentity& identity) const;
  // The drive's samples and folded hours that touch [from, to), oldest first.
  std::vector<Point> query(std::int64_t drive, std::int64_t from, std::int64_t to) const;
  // The same range in whole hours: folded hours as kept, samples grouped into hours.
  std::vector<Point> queryHourly(std::int64_t drive, std::int64_t from, std::int64_t to) const;

  // The whole history as CSV: header `time,kind,model,serial,celsius,min,max`, then one line per
  // sample or folded hour, oldest first (see HistoryCsv.h for the field rules). False, with
  // lastError(), when the file cannot be read.
  bool exportCsv(std::ostream& out) const;

 private:
  struct Impl;
  // What bounds the statements of this store's connection; its progress handler reads it.
  struct Watch {
    std::atomic<bool> stopped{false};
    std::chrono::steady_clock::time_point deadline;
  };
  bool openFile(bool writable);
  int attemptOpen(bool writable, bool& replaceable);
  bool setAsideFile();
  void fail(const std::string& message);
  // Gives the statements that follow their time (options_.longestStatement).
  void arm() const;
  // The connection interrupt() reaches, set while one is open.
  void setLive(sqlite3* db);

  StoreOptions options_;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path path_;
  bool writable_ = false;
  bool failing_ = false;
  bool noticeGiven_ = false;
  mutable std::string lastError_;
  std::optional<std::filesystem::path> setAside_;
  mutable Watch watch_;
  std::mutex liveMutex_;
  sqlite3* live_ = nullptr;
};

}  // namespace korvane::history
