// What was said of each drive's health, kept in the notices file of the user's state folder
// (core/HealthNoticeFile.h): the session's notice store on Linux.
#pragma once

#include <filesystem>

#include "DesktopSession.h"

namespace korvane::desktop {

class NoticeFileStore : public NoticeStore {
 public:
  explicit NoticeFileStore(std::filesystem::path path) : path_(std::move(path)) {}
  // A problem names the file and what is wrong with it.
  NoticeStates load(std::string& problem) override;
  int save(const NoticeStates& states) override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::desktop
