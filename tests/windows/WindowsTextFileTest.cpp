// Writing the report and JSON files on Windows, in a scratch folder of the system's temporary
// folder: the bytes as given, the target replaced whole, refusals that leave things as they were.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ReportFile.h"
#include "SmartDriver.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class WindowsTextFileTest : public ::testing::Test {
 protected:
  WindowsTextFileTest() {
    folder =
        fs::temp_directory_path() / (L"korvane-test-" + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~WindowsTextFileTest() override {
    std::error_code ec;
    fs::permissions(folder / "locked.txt", fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
  }
  static std::string utf8(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  fs::path folder;
};

TEST_F(WindowsTextFileTest, WritesTheBytesUnchangedUnderAUtf8Name) {
  const fs::path target = folder / L"Bericht-\u00e4.txt";
  const std::string text = "line one\r\nline two\n\xC3\xA4\r\n";
  ASSERT_EQ(saveTextFile(text, utf8(target)), 0);
  EXPECT_EQ(contents(target), text) << "no LF became CR LF";
  EXPECT_EQ(entries(), 1u) << "no temporary file left";
}

TEST_F(WindowsTextFileTest, ReplacesAnEarlierFileWhole) {
  const fs::path target = folder / "korvane.prom";
  ASSERT_EQ(saveTextFile(std::string(5000, 'x'), utf8(target)), 0);
  ASSERT_EQ(saveTextFile("short\n", utf8(target)), 0);
  EXPECT_EQ(contents(target), "short\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WindowsTextFileTest, RefusalsLeaveEverythingAsItWas) {
  const fs::path locked = folder / "locked.txt";
  { std::ofstream(locked, std::ios::binary) << "kept"; }
  fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);  // the read-only attribute
  fs::create_directory(folder / "a-folder");

  struct Case {
    const char* what;
    fs::path target;
  };
  const Case cases[] = {
      {"a read-only file", locked},
      {"a folder", folder / "a-folder"},
      {"a file in a folder that does not exist", folder / "missing" / "report.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int error = saveTextFile("new", utf8(c.target));
    EXPECT_NE(error, 0);
    const std::string text = smart::systemErrorMessage(error);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
  }
  EXPECT_EQ(contents(locked), "kept");
  EXPECT_TRUE(fs::is_directory(folder / "a-folder"));
  EXPECT_EQ(entries(), 2u) << "no temporary file left";
}

}  // namespace
}  // namespace korvane
