// Saving a report or export file: only a regular file is ever replaced, nothing at the target
// can make the save wait, and the file written never carries a special mode bit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ReportFile.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// A listening Unix socket at `path`, closed with the object.
struct SocketAt {
  explicit SocketAt(const fs::path& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 1) == 0;
  }
  ~SocketAt() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  bool bound = false;
};

TEST(ReportFile, ATargetThatIsNotARegularFileIsRefusedWithoutWaiting) {
  test::TempDir tmp;
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const fs::path folder = tmp.path() / "folder";
  fs::create_directory(folder);
  const SocketAt socket(tmp.path() / "socket");
  ASSERT_TRUE(socket.bound);
  const fs::path linkToFifo = tmp.path() / "link-to-fifo";
  fs::create_symlink(fifo, linkToFifo);

  struct Case {
    const char* what;
    fs::path target;
    int error;
    const char* message;
  };
  const Case cases[] = {
      // Opening a FIFO for writing waits for a reader: the save must refuse it first.
      {"FIFO", fifo, kNotRegularFile, "Not a regular file"},
      {"link to a FIFO", linkToFifo, kNotRegularFile, "Not a regular file"},
      {"folder", folder, EISDIR, "Is a directory"},
      {"device", "/dev/null", kNotRegularFile, "Not a regular file"},
      {"socket", tmp.path() / "socket", kNotRegularFile, "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int error = saveTextFile("report\r\n", c.target.string());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(saveErrorMessage(error), c.message);
    struct stat after {};
    ASSERT_EQ(::stat(c.target.c_str(), &after), 0) << "the target is left where it was";
    EXPECT_FALSE(S_ISREG(after.st_mode));
  }
  EXPECT_TRUE(fs::is_symlink(linkToFifo));
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".korvane-report", 0), std::string::npos);
}

TEST(ReportFile, TheOldPermissionBitsAreKeptButNeverASpecialBit) {
  test::TempDir tmp;
  struct Case {
    const char* what;
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {
      {"plain", 0640, 0640},   {"set-user-ID", 04755, 0755}, {"set-group-ID", 02750, 0750},
      {"sticky", 01644, 0644}, {"all three", 07777, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = tmp.path() / "report.txt";
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    ASSERT_EQ(saveTextFile("new\r\n", file.string()), 0);
    EXPECT_EQ(readFile(file), "new\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.after);
    fs::remove(file);
  }
}

TEST(ReportFile, ALinkToARegularFileIsReplacedItselfAndErrorsKeepTheirSystemText) {
  test::TempDir tmp;
  const fs::path target = tmp.path() / "target.txt";
  std::ofstream(target) << "kept";
  const fs::path link = tmp.path() / "link.txt";
  fs::create_symlink(target, link);
  ASSERT_EQ(saveTextFile("new\r\n", link.string()), 0);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(readFile(link), "new\r\n");
  EXPECT_EQ(readFile(target), "kept");

  EXPECT_EQ(saveErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(saveTextFile("x", (tmp.path() / "no/such/dir/r.txt").string()), ENOENT);
}

}  // namespace
}  // namespace korvane
