#include "HistoryStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>
#include <utility>

#include "ControlText.h"
#include "HistoryCsv.h"
#include "HistoryFile.h"

namespace korvane::history {
namespace {

// How long a writer waits for another writer (a second Korvane) before skipping a refresh, and
// how long a reader waits for a checkpoint to let it in. Short: the refresh must not stall.
constexpr int kWriterBusyMs = 250;
constexpr int kReaderBusyMs = 5000;
// Pages in the log before it is copied back into the file; small, so each copy is short.
constexpr int kAutoCheckpointPages = 256;
// Hours of one drive whose expiry is bounded to this many rows per step.
constexpr int kExpireRowsPerStep = 64;
// The largest text or blob a statement may make or read: the file's own strings are drive
// models and serial numbers of a few dozen bytes.
constexpr int kLongestValue = 1'000'000;
constexpr int kLongestSql = 100'000;
// Virtual-machine steps between two looks at the clock while a statement runs.
constexpr int kStepsBetweenLooks = 1000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The schema, one step per version; step i brings user_version i to i + 1.
constexpr const char* kMigrations[] = {
    // 1: drives by identity, samples, hourly folds. Both data tables are keyed by drive and
    // time, which is also the order every query reads them in.
    R"sql(
CREATE TABLE drives(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  model TEXT NOT NULL,
  serial TEXT NOT NULL,
  UNIQUE(kind, model, serial));
CREATE TABLE samples(
  drive INTEGER NOT NULL REFERENCES drives(id),
  time INTEGER NOT NULL,
  celsius INTEGER NOT NULL,
  PRIMARY KEY(drive, time)) WITHOUT ROWID;
CREATE TABLE folds(
  drive INTEGER NOT NULL REFERENCES drives(id),
  hour INTEGER NOT NULL,
  min INTEGER NOT NULL,
  mean REAL NOT NULL,
  max INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY(drive, hour)) WITHOUT ROWID;
)sql",
    // 2: drives told apart by World Wide Name, or by port when they report neither that nor a
    // serial number (DriveIdentity.h), so kind, model and serial no longer need to differ. Every
    // drive of version 1 keeps its id and so its samples and hours, with neither set: it is
    // found again by its kind, model and serial, and takes its name or port when next recorded.
    // The table is made anew through a copy in the connection's own temporary schema, so the
    // file holds only statements as written here (the schema check compares them as text).
    R"sql(
CREATE TEMP TABLE drives_before(id INTEGER PRIMARY KEY, kind TEXT, model TEXT, serial TEXT);
INSERT INTO drives_before SELECT id, kind, model, serial FROM drives;
DROP TABLE drives;
CREATE TABLE drives(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  model TEXT NOT NULL,
  serial TEXT NOT NULL,
  wwn TEXT NOT NULL DEFAULT '',
  port TEXT NOT NULL DEFAULT '');
INSERT INTO drives(id, kind, model, serial) SELECT id, kind, model, serial FROM drives_before;
DROP TABLE drives_before;
CREATE UNIQUE INDEX drives_by_wwn ON drives(kind, wwn) WHERE wwn <> '';
CREATE UNIQUE INDEX drives_by_name ON drives(kind, model, serial, port) WHERE wwn = '';
)sql",
};
static_assert(std::size(kMigrations) == HistoryStore::kSchemaVersion);
// The oldest schema a reading store takes as it is (prepareStatements reads it); an older file is
// read once a recording program has brought it up to date.
constexpr int kOldestReadableSchema = 1;

// A prepared statement, reset after every use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  // Binds the values to ?1, ?2... in order.
  template <typename... Values>
  sqlite3_stmt* bind(const Values&... values) const {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int i = 0;
    (bindOne(++i, values), ...);
    (void)i;
    return stmt_;
  }

 private:
  void bindOne(int i, std::int64_t v) const { sqlite3_bind_int64(stmt_, i, v); }
  void bindOne(int i, int v) const { sqlite3_bind_int64(stmt_, i, v); }
  void bindOne(int i, const std::string& v) const {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, so it holds no read lock between calls.
struct ResetGuard {
  sqlite3_stmt* stmt;
  ~ResetGuard() { sqlite3_reset(stmt); }
};

bool isDamaged(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool isBusy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string compactUtc(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

struct HistoryStore::Impl {
  sqlite3* db = nullptr;
  // A file of schema 1, read only: its drives have no World Wide Name or port.
  bool namesOnly = false;
  Statement begin, commit, rollback;
  Statement insertDrive, keyDrive, insertSample;
  Statement oldestSample, foldHour, deleteHour, expireHours;
  Statement listDrives, findByWwn, findByName;
  Statement querySamples, queryFolds, queryHourlySamples;
  Statement exportRows;

  std::map<DriveIdentity, std::int64_t> driveIds;
  std::vector<std::int64_t> allDrives;  // every drive of the file, for folding
  bool allDrivesLoaded = false;
  // The hour up to which samples are folded and hours expired; maintenance runs again only when
  // the cut-off moves on.
  std::optional<std::int64_t> settledCutoff;

  // Prepares every statement (those that write only for a writable store) for a file of schema
  // `version`: SQLITE_OK or the code of the first that failed.
  int prepareStatements(bool writable, int version);
  // The drive's row: by its World Wide Name, or by its model and serial number (or port); else,
  // for a drive keyed by one of the newer two, the row of its former name (kind, model and
  // serial, with neither set) that no other drive has taken. `former` says which was found.
  // SQLITE_OK (with `id` empty when there is none) or the error.
  int lookUp(const DriveIdentity& identity, std::optional<std::int64_t>& id, bool& former);
  // The drive's row, made when it has none; a row of its former name becomes its own, unless
  // that name is one of `recorded` (another drive of the refresh) itself.
  int driveRow(const DriveIdentity& identity, std::span<const Sample> recorded, std::int64_t& id);
  // The steps of recording a refresh, inside its transaction; each answers SQLITE_OK or the
  // code that stopped it.
  int insertSamples(std::int64_t time, std::span<const Sample> samples);
  int loadAllDrives();
  // Folds the drive's hours of samples older than `cutoff` while the budget lasts (`more` when
  // it ran out).
  int foldOldHours(std::int64_t drive, std::int64_t cutoff, int& budget, bool& more);
  int foldAndExpire(std::int64_t time, const StoreOptions& options);

  void forgetCaches() {
    driveIds.clear();
    allDrives.clear();
    allDrivesLoaded = false;
    settledCutoff.reset();
  }
};

namespace {

// The last error of the connection, with the system's text when a system call failed.
std::string describe(sqlite3* db, int rc) {
  if ((rc & 0xff) == SQLITE_INTERRUPT)
    return "stopped, as it took too long or the program is ending";
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int sys = db ? sqlite3_system_errno(db) : 0;
  if (sys != 0) text += std::string(" (") + std::strerror(sys) + ")";
  return text;
}

int exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Runs a statement to its end; SQLITE_OK or the error.
int run(sqlite3_stmt* stmt) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

HistoryStore::HistoryStore(StoreOptions options) : options_(std::move(options)) {
  if (!options_.clock)
    options_.clock = [] {
      return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    };
}

HistoryStore::~HistoryStore() {
  close();
}

void HistoryStore::close() {
  if (!impl_) return;
  sqlite3* db = impl_->db;
  impl_.reset();  // finalizes the statements
  setLive(nullptr);
  sqlite3_close(db);
}

void HistoryStore::setLive(sqlite3* db) {
  std::lock_guard lock(liveMutex_);
  live_ = db;
}

void HistoryStore::interrupt() {
  std::lock_guard lock(liveMutex_);
  watch_.stopped = true;
  if (live_) sqlite3_interrupt(live_);
}

void HistoryStore::arm() const {
  watch_.deadline = std::chrono::steady_clock::now() + options_.longestStatement;
}

bool HistoryStore::isOpen() const {
  return impl_ != nullptr;
}

void HistoryStore::fail(const std::string& message) {
  failing_ = true;
  lastError_ = message;
}

std::optional<std::string> HistoryStore::takeErrorNotice() {
  if (!failing_ || noticeGiven_) return std::nullopt;
  noticeGiven_ = true;
  return lastError_;
}

bool HistoryStore::open(const std::filesystem::path& path) {
  close();
  path_ = path;
  writable_ = true;
  if (path.has_parent_path()) {
    if (const std::error_code ec = prepareHistoryFolder(path.parent_path())) {
      fail("cannot create the folder " + path.parent_path().string() + ": " + ec.message());
      return false;
    }
  }
  return openFile(true);
}

bool HistoryStore::openReadOnly(const std::filesystem::path& path) {
  close();
  path_ = path;
  writable_ = false;
  return openFile(false);
}

namespace {

// What stopped one step of opening the file: SQLITE_OK, or the code and what to say of it;
// `replaceable` when what is at the path may be set aside for a new file (it is not a file this
// program wrote, or the system refuses to open it at all; a damaged file says so by its code).
struct Step {
  int rc = SQLITE_OK;
  std::string message;
  bool replaceable = false;
  bool ok() const { return rc == SQLITE_OK; }
};

Step stopped(int rc, std::string message) {
  return {rc == SQLITE_OK ? SQLITE_ERROR : rc, std::move(message)};
}

// The connection made ready for a file anyone may have written: defensive mode (no writing the
// schema by hand, no damage through the file's own pages), code from the schema untrusted (its
// functions and views cannot reach what is not marked harmless), short values, no other
// database attached, and sizes checked on every page read.
void harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestValue);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kLongestSql);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  exec(db, "PRAGMA cell_size_check=ON");
}

// One object of a schema as SQLite lists it.
struct SchemaObject {
  std::string type, name, table, sql;
  auto operator<=>(const SchemaObject&) const = default;
};

// The objects of the connection's main schema, in order.
int readSchema(sqlite3* db, std::vector<SchemaObject>& objects) {
  objects.clear();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema", -1,
                              &stmt, nullptr);
  const auto text = [&](int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  };
  while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    objects.push_back({text(0), text(1), text(2), text(3)});
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  std::sort(objects.begin(), objects.end());
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The schema of `version` exactly as this program writes it: the migrations run on a database
// in memory.
std::vector<SchemaObject> expectedSchema(int version) {
  std::vector<SchemaObject> objects;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    bool ok = true;
    for (int v = 0; ok && v < version; ++v) ok = exec(db, kMigrations[v]) == SQLITE_OK;
    if (ok) readSchema(db, objects);
  }
  sqlite3_close(db);
  return objects;
}

std::string describeObject(const SchemaObject& object) {
  return "the " + escapeControlCharacters(object.type) + " \"" +
         escapeControlCharacters(object.name) + "\"";
}

// The file's schema must be the one this program writes at the file's version, object for
// object (tables with their columns and constraints, their indexes): a view, a trigger, a table
// of someone else's or a table with other columns makes the file foreign.
Step checkSchema(sqlite3* db, int version, const std::string& name) {
  std::vector<SchemaObject> objects;
  if (const int rc = readSchema(db, objects); rc != SQLITE_OK)
    return stopped(rc, "cannot read " + name + ": " + describe(db, rc));
  const std::vector<SchemaObject> expected = expectedSchema(version);
  if (objects == expected) return {};
  std::string what;
  for (const SchemaObject& object : objects)
    if (!std::binary_search(expected.begin(), expected.end(), object)) {
      what = "it holds " + describeObject(object) + ", which Korvane does not write";
      break;
    }
  if (what.empty())
    for (const SchemaObject& object : expected)
      if (!std::binary_search(objects.begin(), objects.end(), object)) {
        what = "it lacks " + describeObject(object);
        break;
      }
  Step step = stopped(SQLITE_ERROR, name + " is not a temperature history of Korvane: " + what);
  step.replaceable = true;
  return step;
}

// The value of a PRAGMA that answers with one row of text.
int pragmaText(sqlite3* db, const char* sql, std::string& value) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    value = text ? text : "";
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}

// The writer's log, and how often it is synced and copied back. Switching to the log reads the
// header: a file that is no database fails here.
Step useLog(sqlite3* db, const StoreOptions& options, const std::string& name) {
  std::string mode;
  int rc = pragmaText(db, "PRAGMA journal_mode=WAL", mode);
  if (rc == SQLITE_OK && mode != "wal") rc = SQLITE_READONLY;
  if (rc != SQLITE_OK) return stopped(rc, "cannot open " + name + ": " + describe(db, rc));
  exec(db, options.syncEveryCommit ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  exec(db, ("PRAGMA wal_autocheckpoint=" + std::to_string(kAutoCheckpointPages)).c_str());
  exec(db, "PRAGMA journal_size_limit=4194304");
  return {};
}

// A damaged page shows up here rather than in the middle of a refresh.
Step checkPages(sqlite3* db, const std::string& name) {
  std::string answer;
  int rc = pragmaText(db, "PRAGMA quick_check", answer);
  const bool ok = rc == SQLITE_OK && answer == "ok";
  if (rc == SQLITE_OK && !ok) rc = SQLITE_CORRUPT;
  if (rc == SQLITE_OK) return {};
  return stopped(rc,
                 name + " is damaged: " +
                     (ok || rc != SQLITE_CORRUPT ? describe(db, rc) : "integrity check failed"));
}

int readVersion(sqlite3* db, int& version) {
  std::string text;
  const int rc = pragmaText(db, "PRAGMA user_version", text);
  if (rc == SQLITE_OK) version = std::atoi(text.c_str());
  return rc;
}

// Brings the schema up to date, in one transaction; another program may have done it meanwhile,
// so the version is read again inside.
Step migrate(sqlite3* db, int& version, const std::string& name) {
  int rc = exec(db, "BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = readVersion(db, version);
  for (int v = version; rc == SQLITE_OK && v < HistoryStore::kSchemaVersion; ++v) {
    rc = exec(db, kMigrations[v]);
    if (rc == SQLITE_OK) rc = exec(db, ("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
  }
  if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
  if (rc == SQLITE_OK) return {};
  const std::string message = describe(db, rc);
  exec(db, "ROLLBACK");
  return stopped(rc, "cannot set up " + name + ": " + message);
}

}  // namespace

int HistoryStore::Impl::prepareStatements(bool writable, int version) {
  namesOnly = version < 2;
  const std::pair<Statement*, const char*> statements[] = {
      {&begin, "BEGIN IMMEDIATE"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
      {&insertDrive,
       "INSERT INTO drives(kind, model, serial, wwn, port) VALUES(?1, ?2, ?3, ?4, ?5) "
       "RETURNING id"},
      {&keyDrive, "UPDATE drives SET wwn = ?2, port = ?3 WHERE id = ?1"},
      {&insertSample,
       "INSERT INTO samples(drive, time, celsius) VALUES(?1, ?2, ?3) "
       "ON CONFLICT(drive, time) DO UPDATE SET celsius = excluded.celsius"},
      {&oldestSample, "SELECT min(time) FROM samples WHERE drive = ?1"},
      {&foldHour,
       "INSERT INTO folds(drive, hour, min, mean, max, count) "
       "SELECT drive, ?2, min(celsius), avg(celsius), max(celsius), count(*) FROM samples "
       "WHERE drive = ?1 AND time >= ?3 AND time < ?4 GROUP BY drive "
       "ON CONFLICT(drive, hour) DO UPDATE SET "
       "mean = (folds.mean * folds.count + excluded.mean * excluded.count) / "
       "(folds.count + excluded.count), "
       "min = min(folds.min, excluded.min), max = max(folds.max, excluded.max), "
       "count = folds.count + excluded.count"},
      {&deleteHour, "DELETE FROM samples WHERE drive = ?1 AND time >= ?2 AND time < ?3"},
      {&expireHours,
       "DELETE FROM folds WHERE drive = ?1 AND hour IN "
       "(SELECT hour FROM folds WHERE drive = ?1 AND hour < ?2 ORDER BY hour LIMIT ?3)"},
      {&listDrives, namesOnly
                        ? "SELECT id, kind, model, serial, '', '' FROM drives ORDER BY id"
                        : "SELECT id, kind, model, serial, wwn, port FROM drives ORDER BY id"},
      {&findByWwn,
       namesOnly ? nullptr : "SELECT id FROM drives WHERE kind = ?1 AND wwn = ?2 AND wwn <> ''"},
      {&findByName,
       namesOnly ? "SELECT id FROM drives WHERE kind = ?1 AND model = ?2 AND serial = ?3 AND "
                   "?4 = ''"
                 : "SELECT id FROM drives WHERE kind = ?1 AND model = ?2 AND serial = ?3 AND "
                   "port = ?4 AND wwn = ''"},
      {&querySamples,
       "SELECT time, celsius FROM samples WHERE drive = ?1 AND time >= ?2 AND time < ?3 "
       "ORDER BY time"},
      {&queryFolds,
       "SELECT hour, mean, min, max, count FROM folds WHERE drive = ?1 AND hour >= ?2 "
       "AND hour < ?3 ORDER BY hour"},
      {&queryHourlySamples,
       "SELECT time / 3600 AS h, avg(celsius), min(celsius), max(celsius), count(*) "
       "FROM samples WHERE drive = ?1 AND time >= ?2 AND time < ?3 GROUP BY h ORDER BY h"},
      {&exportRows,
       "SELECT t, d.kind, d.model, d.serial, c, lo, hi FROM ("
       "SELECT hour * 3600 AS t, drive, mean AS c, min AS lo, max AS hi FROM folds "
       "UNION ALL SELECT time, drive, celsius, celsius, celsius FROM samples) "
       "JOIN drives AS d ON d.id = drive ORDER BY t, d.kind, d.model, d.serial, d.id"},
  };
  for (const auto& [statement, sql] : statements) {
    const bool writes = statement == &begin || statement == &commit || statement == &rollback ||
                        statement == &insertDrive || statement == &keyDrive ||
                        statement == &insertSample || statement == &foldHour ||
                        statement == &deleteHour || statement == &expireHours;
    if ((writes && !writable) || !sql) continue;
    if (const int rc = statement->prepare(db, sql); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

namespace {

// What is at path_ before SQLite opens it: a regular file of the user's own (created, empty,
// when a recording store finds nothing), or the reason not to open it.
Step checkPlace(const std::filesystem::path& path, bool writable) {
  FileCheck check = checkHistoryFile(path, writable);
  if (check.verdict == FileCheck::Verdict::missing && writable) {
    if (const std::error_code ec = createHistoryFile(path))
      return stopped(SQLITE_CANTOPEN, "cannot create " + path.string() + ": " + ec.message());
    check = checkHistoryFile(path, writable);
  }
  switch (check.verdict) {
    case FileCheck::Verdict::usable:
      return {};
    case FileCheck::Verdict::missing:
      return stopped(SQLITE_CANTOPEN,
                     "cannot open " + path.string() + ": " + std::strerror(ENOENT));
    case FileCheck::Verdict::foreign:
    case FileCheck::Verdict::unopenable: {
      Step step = stopped(SQLITE_CANTOPEN, check.problem);
      step.replaceable = true;
      return step;
    }
    case FileCheck::Verdict::failed:
      break;
  }
  return stopped(SQLITE_CANTOPEN, check.problem);
}

}  // namespace

// One attempt at opening path_: check the place, connect, check the schema, migrate, prepare.
// SQLITE_OK with impl_ set, or the code that stopped it with the reason in lastError();
// `replaceable` when what is at the path may be set aside for a new file (see Step).
int HistoryStore::attemptOpen(bool writable, bool& replaceable) {
  replaceable = false;
  const std::string name = path_.string();
  if (const Step place = checkPlace(path_, writable); !place.ok()) {
    fail(place.message);
    replaceable = place.replaceable;
    return place.rc;
  }
  auto impl = std::make_unique<Impl>();
  // The file is never created here. The check above found no link at the file's own name;
  // SQLite's NOFOLLOW is not used, as it also refuses a link among the folders above (a home
  // folder reached through one, a history folder the user moved).
  const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  int rc = sqlite3_open_v2(path_.c_str(), &impl->db, flags, nullptr);
  sqlite3* db = impl->db;
  setLive(db);
  const auto stop = [&](const Step& step) {
    fail(step.message);
    replaceable = step.replaceable;
    impl.reset();
    setLive(nullptr);
    sqlite3_close(db);
    return step.rc;
  };
  if (rc != SQLITE_OK) {
    Step step = stopped(rc, "cannot open " + name + ": " + describe(db, rc));
    step.replaceable = (rc & 0xff) == SQLITE_CANTOPEN;  // there, but not to be opened
    return stop(step);
  }
  sqlite3_extended_result_codes(db, 1);
  arm();
  harden(db);
  sqlite3_progress_handler(
      db, kStepsBetweenLooks,
      [](void* context) -> int {
        const Watch& watch = *static_cast<const Watch*>(context);
        return watch.stopped || std::chrono::steady_clock::now() > watch.deadline ? 1 : 0;
      },
      &watch_);
  sqlite3_busy_timeout(db, writable ? kWriterBusyMs : kReaderBusyMs);
  // Reads through a memory map and a cache that holds a year's file: the window's long ranges
  // read every hour of it.
  exec(db, "PRAGMA mmap_size=67108864");
  exec(db, "PRAGMA cache_size=-16384");

  // The version and the schema before anything else touches the file: a newer file is left as
  // it is, a foreign one is neither switched to the log nor checked nor migrated.
  int version = 0;
  arm();
  if ((rc = readVersion(db, version)) != SQLITE_OK)
    return stop(stopped(rc, "cannot read " + name + ": " + describe(db, rc)));
  if (version > kSchemaVersion)
    return stop(stopped(SQLITE_ERROR, name + " was written by a newer Korvane (schema " +
                                          std::to_string(version) + ")"));
  arm();
  if (const Step step = checkSchema(db, version, name); !step.ok()) return stop(step);
  // The export does without the page check: it reads every page anyway and reports what it
  // meets.
  if (writable) {
    arm();
    if (const Step step = useLog(db, options_, name); !step.ok()) return stop(step);
    arm();
    if (const Step step = checkPages(db, name); !step.ok()) return stop(step);
  }
  // An older file is brought up to date when it is opened for recording; read only, one of schema
  // 1 is read as it is (its drives by kind, model and serial alone).
  if (version < kSchemaVersion && writable) {
    arm();
    if (const Step step = migrate(db, version, name); !step.ok()) return stop(step);
    version = kSchemaVersion;
  } else if (version != 0 && version < kOldestReadableSchema) {
    return stop(stopped(SQLITE_ERROR, name + " needs an update by the program first"));
  }
  // An empty file read-only has nothing to read: its statements would not compile.
  const bool empty = version == 0 && !writable;
  if (!empty && (rc = impl->prepareStatements(writable, version)) != SQLITE_OK)
    return stop(stopped(rc, "cannot use " + name + ": " + describe(db, rc)));
  impl_ = std::move(impl);
  return SQLITE_OK;
}

// Opens path_, prepares the statements; for a writable store, sets a damaged or foreign file
// aside and starts a new one.
bool HistoryStore::openFile(bool writable) {
  bool replaceable = false;
  int rc = attemptOpen(writable, replaceable);
  if (rc == SQLITE_OK) {
    failing_ = false;
    return true;
  }
  if (!writable) return false;
  std::error_code ec;
  const bool there =
      std::filesystem::symlink_status(path_, ec).type() != std::filesystem::file_type::not_found;
  // A file that is not a database, is damaged, is not this program's, or cannot be opened
  // although it is there (or whatever else is at the path): set it aside (with its log, which
  // belongs to it and must not be replayed into the new file) and start again.
  if (!there || ec || !(isDamaged(rc) || replaceable)) return false;
  if (!setAsideFile()) return false;
  rc = attemptOpen(writable, replaceable);
  if (rc != SQLITE_OK) return false;
  failing_ = false;
  return true;
}

// Renames the damaged or foreign file (lastError_ says why) to `<name>.broken-<UTC time>`, with
// its log and shared-memory files, which belong to it and must not be replayed into a new file.
// What is renamed is the entry itself: a link is moved, never what it leads to.
bool HistoryStore::setAsideFile() {
  std::error_code ec;
  const auto there = [&ec](const std::filesystem::path& p) {
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
  };
  const std::string stamp = compactUtc(options_.clock());
  std::filesystem::path aside = path_.string() + ".broken-" + stamp;
  for (int n = 1; there(aside); ++n)
    aside = path_.string() + ".broken-" + stamp + "-" + std::to_string(n);
  std::filesystem::rename(path_, aside, ec);
  if (ec) {
    fail(lastError_ + "; it cannot be set aside: " + ec.message());
    return false;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    const std::filesystem::path companion = path_.string() + suffix;
    if (there(companion)) std::filesystem::rename(companion, aside.string() + suffix, ignored);
  }
  setAside_ = aside;
  return true;
}

namespace {

// What the drive's row holds beside kind, model and serial: its World Wide Name, or its port when
// that is what tells it apart; empty strings otherwise.
std::pair<std::string, std::string> rowKey(const DriveIdentity& identity) {
  switch (identityBasis(identity)) {
    case IdentityBasis::WorldWideName:
      return {identity.wwn, {}};
    case IdentityBasis::Port:
      return {{}, identity.port};
    case IdentityBasis::ModelAndSerial:
      break;
  }
  return {};
}

// The first column of the statement's one row, if it has one; SQLITE_OK or the error.
int firstId(sqlite3_stmt* stmt, std::optional<std::int64_t>& id) {
  ResetGuard guard{stmt};
  const int r = sqlite3_step(stmt);
  if (r == SQLITE_ROW) id = sqlite3_column_int64(stmt, 0);
  return r == SQLITE_ROW || r == SQLITE_DONE ? SQLITE_OK : r;
}

}  // namespace

int HistoryStore::Impl::lookUp(const DriveIdentity& identity, std::optional<std::int64_t>& id,
                               bool& former) {
  id.reset();
  former = false;
  int rc = SQLITE_OK;
  const auto [wwn, port] = rowKey(identity);
  if (!wwn.empty()) {
    if (!namesOnly) rc = firstId(findByWwn.bind(identity.kind, wwn), id);
  } else if (!namesOnly || port.empty()) {
    rc = firstId(findByName.bind(identity.kind, identity.model, identity.serial, port), id);
  }
  if (rc != SQLITE_OK || id) return rc;
  const auto before = formerIdentity(identity);
  if (!before) return SQLITE_OK;
  rc = firstId(findByName.bind(before->kind, before->model, before->serial, std::string()), id);
  former = id.has_value();
  return rc;
}

int HistoryStore::Impl::driveRow(const DriveIdentity& identity, std::span<const Sample> recorded,
                                 std::int64_t& id) {
  std::optional<std::int64_t> found;
  bool former = false;
  if (const int rc = lookUp(identity, found, former); rc != SQLITE_OK) return rc;
  const auto before = formerIdentity(identity);
  if (former && std::any_of(recorded.begin(), recorded.end(),
                            [&](const Sample& other) { return other.drive == *before; }))
    found.reset();
  const auto [wwn, port] = rowKey(identity);
  if (found && former) {
    // The drive's history from before it was known by its name or port goes on as its own.
    if (const int rc = run(keyDrive.bind(*found, wwn, port)); rc != SQLITE_OK) return rc;
  }
  if (found) {
    id = *found;
    return SQLITE_OK;
  }
  sqlite3_stmt* insert =
      insertDrive.bind(identity.kind, identity.model, identity.serial, wwn, port);
  ResetGuard guard{insert};
  if (const int r = sqlite3_step(insert); r != SQLITE_ROW) return r;
  id = sqlite3_column_int64(insert, 0);
  return SQLITE_OK;
}

int HistoryStore::Impl::insertSamples(std::int64_t time, std::span<const Sample> samples) {
  for (const Sample& sample : samples) {
    auto found = driveIds.find(sample.drive);
    if (found == driveIds.end()) {
      std::int64_t id = 0;
      if (const int rc = driveRow(sample.drive, samples, id); rc != SQLITE_OK) return rc;
      found = driveIds.emplace(sample.drive, id).first;
      if (allDrivesLoaded && std::find(allDrives.begin(), allDrives.end(), id) == allDrives.end())
        allDrives.push_back(id);
    }
    if (const int rc = run(insertSample.bind(found->second, time, sample.celsius)); rc != SQLITE_OK)
      return rc;
  }
  return SQLITE_OK;
}

int HistoryStore::Impl::loadAllDrives() {
  if (allDrivesLoaded) return SQLITE_OK;
  allDrives.clear();
  sqlite3_stmt* list = listDrives.bind();
  ResetGuard guard{list};
  int r;
  while ((r = sqlite3_step(list)) == SQLITE_ROW) allDrives.push_back(sqlite3_column_int64(list, 0));
  allDrivesLoaded = r == SQLITE_DONE;
  return allDrivesLoaded ? SQLITE_OK : r;
}

int HistoryStore::Impl::foldOldHours(std::int64_t drive, std::int64_t cutoff, int& budget,
                                     bool& more) {
  // Oldest hours of samples first, while there is budget.
  for (;;) {
    sqlite3_stmt* oldest = oldestSample.bind(drive);
    ResetGuard guard{oldest};
    if (const int r = sqlite3_step(oldest); r != SQLITE_ROW) return r;
    if (sqlite3_column_type(oldest, 0) == SQLITE_NULL) return SQLITE_OK;
    const std::int64_t hour = floorDiv(sqlite3_column_int64(oldest, 0), kHour);
    sqlite3_reset(oldest);
    if (hour >= cutoff) return SQLITE_OK;
    if (budget == 0) {
      more = true;
      return SQLITE_OK;
    }
    --budget;
    int rc = run(foldHour.bind(drive, hour, hour * kHour, (hour + 1) * kHour));
    if (rc == SQLITE_OK) rc = run(deleteHour.bind(drive, hour * kHour, (hour + 1) * kHour));
    if (rc != SQLITE_OK) return rc;
  }
}

int HistoryStore::Impl::foldAndExpire(std::int64_t time, const StoreOptions& options) {
  const std::int64_t cutoff = floorDiv(time - options.keepSamplesSeconds, kHour);
  if (settledCutoff == cutoff) return SQLITE_OK;
  if (const int rc = loadAllDrives(); rc != SQLITE_OK) return rc;
  const std::int64_t expireBefore = floorDiv(time - options.keepHoursSeconds, kHour);
  int budget = options.foldStepsPerRecord;
  bool more = false;
  for (const std::int64_t drive : allDrives) {
    if (const int rc = foldOldHours(drive, cutoff, budget, more); rc != SQLITE_OK) return rc;
    if (budget == 0) {
      more = true;
      continue;
    }
    --budget;
    if (const int rc = run(expireHours.bind(drive, expireBefore, kExpireRowsPerStep));
        rc != SQLITE_OK)
      return rc;
    if (sqlite3_changes(db) == kExpireRowsPerStep) more = true;
  }
  if (!more) settledCutoff = cutoff;
  return SQLITE_OK;
}

RecordStatus HistoryStore::record(std::int64_t time, std::span<const Sample> samples) {
  if (!writable_ || path_.empty()) {
    fail("the history is not open for recording");
    return RecordStatus::failed;
  }
  if (!impl_ && !open(path_)) return RecordStatus::failed;

  for (int round = 0; round < 2; ++round) {
    Impl& s = *impl_;
    sqlite3* db = s.db;
    arm();
    // The drives by identity and their samples, then folding and expiry, a bounded number of
    // hours per refresh: one transaction.
    int rc = run(s.begin.bind());
    if (rc == SQLITE_OK) rc = s.insertSamples(time, samples);
    if (rc == SQLITE_OK) rc = s.foldAndExpire(time, options_);
    if (rc == SQLITE_OK) rc = run(s.commit.bind());
    if (rc == SQLITE_OK) {
      failing_ = false;
      return RecordStatus::recorded;
    }

    const std::string message = describe(db, rc);
    if (!sqlite3_get_autocommit(db)) run(s.rollback.bind());
    s.forgetCaches();
    if (isBusy(rc)) return RecordStatus::skipped;
    if (isDamaged(rc) && round == 0) {
      // The file went bad under us: set it aside, start a new one and record there.
      lastError_ = path_.string() + " is damaged: " + message;
      close();
      if (!setAsideFile()) return RecordStatus::failed;
      if (!open(path_)) return RecordStatus::failed;
      continue;
    }
    fail("cannot record the temperature history in " + path_.string() + ": " + message);
    // A file that went read-only is opened afresh at the next refresh; a full disk keeps the
    // connection and simply tries again.
    if ((rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_CANTOPEN) close();
    return RecordStatus::failed;
  }
  return RecordStatus::failed;
}

std::vector<DriveRecord> HistoryStore::drives() const {
  std::vector<DriveRecord> result;
  if (!impl_ || !impl_->listDrives.get()) return result;
  arm();
  sqlite3_stmt* stmt = impl_->listDrives.bind();
  ResetGuard guard{stmt};
  const auto text = [&](int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  };
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    result.push_back(
        {sqlite3_column_int64(stmt, 0), {text(1), text(2), text(3), text(4), text(5)}});
  if (rc != SQLITE_DONE) lastError_ = describe(impl_->db, rc);
  return result;
}

std::optional<std::int64_t> HistoryStore::findDrive(const DriveIdentity& identity) const {
  if (!impl_ || !impl_->findByName.get()) return std::nullopt;
  arm();
  std::optional<std::int64_t> id;
  bool former = false;
  if (const int rc = impl_->lookUp(identity, id, former); rc != SQLITE_OK) {
    lastError_ = describe(impl_->db, rc);
    return std::nullopt;
  }
  return id;
}

namespace {

// Rows of whole hours (the hour's number, mean, minimum, maximum, count) as points.
void appendHours(sqlite3_stmt* stmt, std::vector<Point>& points) {
  ResetGuard guard{stmt};
  while (sqlite3_step(stmt) == SQLITE_ROW)
    points.push_back({sqlite3_column_int64(stmt, 0) * HistoryStore::kHour, HistoryStore::kHour,
                      sqlite3_column_double(stmt, 1), sqlite3_column_double(stmt, 2),
                      sqlite3_column_double(stmt, 3), sqlite3_column_int(stmt, 4)});
}

void sortByTime(std::vector<Point>& points) {
  const auto byTime = [](const Point& a, const Point& b) { return a.time < b.time; };
  if (!std::is_sorted(points.begin(), points.end(), byTime))
    std::stable_sort(points.begin(), points.end(), byTime);
}

}  // namespace

std::vector<Point> HistoryStore::query(std::int64_t drive, std::int64_t from,
                                       std::int64_t to) const {
  std::vector<Point> points;
  if (!impl_ || !impl_->queryFolds.get() || to <= from) return points;
  arm();
  appendHours(impl_->queryFolds.bind(drive, floorDiv(from, kHour), floorDiv(to - 1, kHour) + 1),
              points);
  {
    sqlite3_stmt* stmt = impl_->querySamples.bind(drive, from, to);
    ResetGuard guard{stmt};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const double c = sqlite3_column_double(stmt, 1);
      points.push_back({sqlite3_column_int64(stmt, 0), 0, c, c, c, 1});
    }
  }
  sortByTime(points);
  return points;
}

std::vector<Point> HistoryStore::queryHourly(std::int64_t drive, std::int64_t from,
                                             std::int64_t to) const {
  std::vector<Point> points;
  if (!impl_ || !impl_->queryFolds.get() || to <= from) return points;
  arm();
  const std::int64_t firstHour = floorDiv(from, kHour);
  const std::int64_t endHour = floorDiv(to - 1, kHour) + 1;
  appendHours(impl_->queryFolds.bind(drive, firstHour, endHour), points);
  const std::size_t folded = points.size();
  appendHours(impl_->queryHourlySamples.bind(drive, firstHour * kHour, endHour * kHour), points);
  sortByTime(points);
  if (folded == 0 || folded == points.size()) return points;
  // An hour partly folded and partly still in samples: one point.
  std::vector<Point> merged;
  merged.reserve(points.size());
  for (const Point& p : points) {
    if (!merged.empty() && merged.back().time == p.time) {
      Point& m = merged.back();
      const std::int32_t count = m.count + p.count;
      m.celsius = (m.celsius * m.count + p.celsius * p.count) / count;
      m.min = std::min(m.min, p.min);
      m.max = std::max(m.max, p.max);
      m.count = count;
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

bool HistoryStore::exportCsv(std::ostream& out) const {
  out << kCsvHeader << '\n';
  if (!impl_ || !impl_->exportRows.get()) {
    if (impl_) return static_cast<bool>(out);  // an empty file: the header alone
    lastError_ = "the history is not open";
    return false;
  }
  sqlite3_stmt* stmt = impl_->exportRows.bind();
  ResetGuard guard{stmt};
  const auto text = [&](int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string_view(p ? p : "",
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  };
  int rc;
  std::string line;
  // Each row has its time (the first one sorts them all); writing it out may wait on a reader.
  while ((arm(), rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    line = isoUtc(sqlite3_column_int64(stmt, 0));
    for (int column = 1; column <= 3; ++column) {
      line += ',';
      line += csvText(text(column));
    }
    for (int column = 4; column <= 6; ++column) {
      line += ',';
      line += formatCelsius(sqlite3_column_double(stmt, column));
    }
    line += '\n';
    out << line;
    if (!out) {
      lastError_ = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    lastError_ = describe(impl_->db, rc);
    return false;
  }
  out.flush();
  if (!out) {
    lastError_ = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace korvane::history
