// A drive's self-tests and error log as the JSON document gives them: each drive's "selfTests"
// and "errorLog" members.
#pragma once

#include <nlohmann/json.hpp>

#include "Scan.h"

namespace korvane::cli {

// {"supported": ["short", "extended"], "minutes": {"short": 2, "extended": 120, "conveyance":
// null}, "running": {"type": "short", "remainingPercent": 60} or null, "lastStatus": ...,
// "logRead": true, "logIntegrity": "good", "lastFailed": false, "entries": [{"type", "captive",
// "resultCode", "result", "outcome", "remainingPercent", "powerOnHours", "failingLba", ...}]}.
nlohmann::json selfTestsJson(const decode::SelfTestSummary& selfTests);

// ATA: {"count": 41, "integrity": "good", "errors": [...]} with the newest errors first, each
// with its registers in hex ("0x41") and in words and the commands that led to it; NVMe:
// {"entries": 7}. Null when the drive's error log was not read.
nlohmann::json errorLogJson(const DriveLogs& logs);

}  // namespace korvane::cli
