// Where a refresh's time goes without the window: decoding one drive's sectors, the texts built
// from them, the formatting routine with the program's own patterns, the tray summary, and the
// whole headless scan of 1 to 4 emulated disks, and the volume list of this machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Attributes.h"
#include "DrivesUtils.h"
#include "EmulatedDriver.h"
#include "Format.h"
#include "Identify.h"
#include "Scan.h"
#include "Summary.h"

namespace korvane {
namespace {

const std::filesystem::path kFourDisks =
    std::filesystem::path(KORVANE_FIXTURE_DRIVES) / "four-disks";

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DriveSectors {
  std::vector<std::uint8_t> identify = readBytes(kFourDisks / "0" / "identify.bin");
  std::vector<std::uint8_t> smart = readBytes(kFourDisks / "0" / "smart.bin");
  std::vector<std::uint8_t> thresholds = readBytes(kFourDisks / "0" / "thresholds.bin");
};

const DriveSectors& sectors() {
  static const DriveSectors sectors;
  return sectors;
}

void BM_DecodeIdentify(benchmark::State& state) {
  const auto& s = sectors();
  for (auto _ : state) benchmark::DoNotOptimize(decode::decodeIdentify(s.identify));
}
BENCHMARK(BM_DecodeIdentify);

void BM_DecodeAttributes(benchmark::State& state) {
  const auto& s = sectors();
  for (auto _ : state) benchmark::DoNotOptimize(decode::decodeAttributes(s.smart, s.thresholds));
}
BENCHMARK(BM_DecodeAttributes);

// Identify plus attributes and thresholds: one drive's decoding.
void BM_DecodeDrive(benchmark::State& state) {
  const auto& s = sectors();
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode::decodeIdentify(s.identify));
    benchmark::DoNotOptimize(decode::decodeAttributes(s.smart, s.thresholds));
  }
}
BENCHMARK(BM_DecodeDrive);

// What the drive page is built from: caption, labels, list rows, temperature label.
void BM_DrivePageTexts(benchmark::State& state) {
  const auto& s = sectors();
  const auto id = decode::decodeIdentify(s.identify);
  const auto table = decode::decodeAttributes(s.smart, s.thresholds);
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode::identifyCaption(id));
    benchmark::DoNotOptimize(decode::identifyLabels(id));
    benchmark::DoNotOptimize(decode::attributeRows(table));
    benchmark::DoNotOptimize(decode::temperatureLabel(table));
  }
}
BENCHMARK(BM_DrivePageTexts);

// The report lines every scan produces for one drive.
void BM_DriveReportLines(benchmark::State& state) {
  const auto& s = sectors();
  const auto id = decode::decodeIdentify(s.identify);
  const auto table = decode::decodeAttributes(s.smart, s.thresholds);
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode::identifyReportLines(id));
    benchmark::DoNotOptimize(decode::attributeReportLines(table, 0));
  }
}
BENCHMARK(BM_DriveReportLines);

// The formatting routine with the patterns the program uses most.
void BM_FormatAttributeLine(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(format("%2X %29s%d%20s%d%20s%d%10s%d",
                                    {194, "HDA Temperature", 74, ' ', 0, ' ', 88, ' ', 52}));
}
BENCHMARK(BM_FormatAttributeLine);

void BM_FormatListRow(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(format("%2X %s", {194, "HDA Temperature"}));
    benchmark::DoNotOptimize(
        format("%d (Value %d; WarrantyThreshold %d; WorstValue %d)", {52, 74, 0, 88}));
  }
}
BENCHMARK(BM_FormatListRow);

void BM_FormatTooltipLine(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        format("%s %s(%f GB), %dC\r", {"", "WDC WD5000AAKS-00V1A0", 465.76, 31}));
}
BENCHMARK(BM_FormatTooltipLine);

void BM_FormatGeometryLabel(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(format(
        "\r\rDisc geometry:\r Cylinders: %d\r Heads: %d\r Sectors per Track: %d", {16383, 16, 63}));
}
BENCHMARK(BM_FormatGeometryLabel);

void BM_SummarizeFourDrives(benchmark::State& state) {
  DriveTable table;
  table.slot.resize(4);
  const char* models[] = {"WDC WD5000AAKS-00V1A0", "SAMSUNG HD103SJ", "ST3500418AS",
                          "FUJITSU MHV2080AH"};
  for (int k = 1; k <= 4; ++k) {
    DriveSlot& slot = table.slot[k - 1];
    slot.temperature = 30 + 5 * k;
    slot.size = 465.76 * k;
    slot.model = models[k - 1];
  }
  for (auto _ : state) benchmark::DoNotOptimize(summarize(table));
}
BENCHMARK(BM_SummarizeFourDrives);

// The scan without a window: file reads of the emulated driver, checks, decoding, report lines.
class NoView : public ScanView {
 public:
  void showMessage(const std::string&) override {}
  int createPage() override { return pages_++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}

 private:
  int pages_ = 0;
};

void BM_HeadlessScan(benchmark::State& state) {
  // A folder holding copies of the first N devices of the fixture.
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() /
      ("korvane-bench-scan-" + std::to_string(::getpid()) + "-" + std::to_string(state.range(0)));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < state.range(0); ++i)
    fs::copy(kFourDisks / std::to_string(i), folder / std::to_string(i),
             fs::copy_options::recursive);
  smart::EmulatedDriver driver(folder);
  for (auto _ : state) {
    NoView view;
    DriveTable table;
    ReportLog log;
    benchmark::DoNotOptimize(scanDrives(driver, view, table, log));
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_HeadlessScan)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// The volume page's rows from this machine's mount table, file systems and block devices.
class CountingListView : public volumes::VolumeListView {
 public:
  void clear() override { rows = 0; }
  void addItem(const std::string&, int, const std::string&, int) override { ++rows; }
  int rows = 0;
};

void BM_VolumeList(benchmark::State& state) {
  const auto system = volumes::makeLinuxVolumeSystem();
  CountingListView view;
  for (auto _ : state) volumes::fillVolumeList(view, *system);
  state.counters["rows"] = view.rows;
}
BENCHMARK(BM_VolumeList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane
