// What the history tests share: drives, a fixed start time, a look into the file through a
// connection of the test's own, and a child process to run a case in.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HistoryStore.h"

namespace korvane::history::test {

// 2024-03-01T12:00:00Z, on an hour.
inline constexpr std::int64_t kStart = 1709294400;
inline constexpr std::int64_t kDay = 86400;

inline DriveIdentity ataDrive(const std::string& model, const std::string& serial) {
  return {"ata", model, serial};
}
inline DriveIdentity nvmeDrive(const std::string& model, const std::string& serial) {
  return {"nvme", model, serial};
}

// Eight different drives, as a well-filled machine has.
inline std::vector<DriveIdentity> eightDrives() {
  std::vector<DriveIdentity> drives;
  for (int i = 0; i < 8; ++i)
    drives.push_back(i < 4 ? ataDrive("ST4000DM004-2CV104", "ZFN0" + std::to_string(i))
                           : nvmeDrive("Samsung SSD 980 1TB", "S64ANS0T5" + std::to_string(i)));
  return drives;
}

// A connection of the test's own, for looking at the file as any SQLite client would.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path, int flags = SQLITE_OPEN_READONLY) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path.string());
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // The first column of the first row as text ("" for none or NULL).
  std::string text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    std::string result;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return result;
  }
  std::int64_t number(const std::string& sql) {
    const std::string t = text(sql);
    return t.empty() ? 0 : std::stoll(t);
  }
  int exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Runs `body` in a child process (for limits and identities that must not stay with the test
// program, and for cases that must end) and expects it to pass within `seconds`: a bound that
// holds on a loaded machine, not a measurement; a child still running then is killed and fails
// the test. As root with `asNobody`, the child first becomes `nobody`, for whom file permissions
// count. Answers the child's peak resident memory in MiB.
inline long runInChild(const std::function<void()>& body, bool asNobody = false,
                       int seconds = 120) {
  std::cout.flush();
  const pid_t pid = fork();
  if (pid == -1) {
    ADD_FAILURE() << "fork failed";
    return 0;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test program
    if (asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    body();
    std::cout.flush();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pid_t ended = 0;
  while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    ADD_FAILURE() << "the child did not end within " << seconds << " s";
  } else if (!WIFEXITED(status)) {
    ADD_FAILURE() << "child ended by signal " << WTERMSIG(status);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (see above)";
  }
  return usage.ru_maxrss / 1024;
}

}  // namespace korvane::history::test
