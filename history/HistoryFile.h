// The history file's place on disk, checked before SQLite is let near it.
//
// The history is opened only when it is a regular file owned by the user (and so are its log and
// shared-memory files, `-wal` and `-shm`, when they are there). The check never follows a link
// planted at the path and never waits on a FIFO: the entry is looked at with lstat, opened with
// O_NOFOLLOW | O_NONBLOCK and looked at again through the open descriptor, which must be the same
// file. SQLite then opens the file by its path, so what remains is the
// moment between the check and that open; only who can write the folder can use it, and the
// recording program keeps the folder the user's own with mode 0700.
//
// The history holds drive models, serial numbers and the temperature timeline: the folder is made
// 0700 and the file 0600. A recording program also takes group and others' rights away from an
// existing folder and file (earlier versions made them 0755 and 0644).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace korvane::history {

struct FileCheck {
  enum class Verdict {
    missing,     // nothing at the path
    usable,      // a regular file of the user's own
    foreign,     // something else: a link, FIFO, socket, device, folder, or another user's file
    unopenable,  // a file of the user's own that the system will not open (its rights)
    failed,      // the path cannot be looked at (the folder's rights)
  };
  Verdict verdict = Verdict::missing;
  std::string problem;  // why it is not usable, naming the path
};

// What is at `path`, with its `-wal` and `-shm` companions. With `tighten`, a usable file (and
// companion) that group or others may read or write keeps its owner's rights alone.
FileCheck checkHistoryFile(const std::filesystem::path& path, bool tighten);

// Makes `folder` and the missing folders above it with mode 0700; an existing `folder` of the
// user's own (not a link) loses group and others' rights. The error of the first that failed.
std::error_code prepareHistoryFolder(const std::filesystem::path& folder);

// Creates `path` as an empty file with mode 0600 (whatever the umask), never through a link; an
// entry already there (another program made it first) is left for checkHistoryFile to judge.
std::error_code createHistoryFile(const std::filesystem::path& path);

}  // namespace korvane::history
