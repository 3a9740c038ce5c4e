// Putting the metrics file in place on Windows: the report's way (a temporary file beside it,
// flushed, then ReplaceFile), which windows_exporter's textfile collector never sees half-written:
// it reads *.prom files only, and the temporary file is "korXXXX.tmp".
#include "PrometheusExport.h"
#include "ReportFile.h"

namespace korvane::cli {

int replaceFile(const std::string& path, std::string_view text) {
  return saveTextFile(std::string(text), path);
}

}  // namespace korvane::cli
