// The scan without a window, for the command-line modes: messages go to standard error with
// their control characters escaped, pages exist only as numbers.
#pragma once

#include <ostream>
#include <string>

#include "ControlText.h"
#include "Scan.h"

namespace korvane::cli {

class HeadlessView : public ScanView {
 public:
  explicit HeadlessView(std::ostream& err) : err_(err) {}
  void showMessage(const std::string& text) override {
    err_ << "korvane: " << escapeControlCharacters(text) << '\n';
  }
  void showOpenFailure(int error) override {
    err_ << "korvane: The ATA disks could not be read (" << smart::systemErrorMessage(error)
         << ")\n";
  }
  int createPage() override { return pages_++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}

 private:
  std::ostream& err_;
  int pages_ = 0;
};

}  // namespace korvane::cli
