#include "LogsJson.h"

#include <cstdio>

namespace korvane::cli {

namespace {

using Json = nlohmann::json;

Json optionalJson(const auto& value) {
  return value ? Json(*value) : Json(nullptr);
}

// "0x41".
std::string hexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

const char* integrityName(decode::LogIntegrity integrity) {
  switch (integrity) {
    case decode::LogIntegrity::Good:
      return "good";
    case decode::LogIntegrity::Truncated:
      return "truncated";
    case decode::LogIntegrity::BadChecksum:
      return "bad-checksum";
    case decode::LogIntegrity::BadIndex:
      return "bad-index";
  }
  return "good";
}

Json selfTestJson(const decode::SelfTestRecord& r) {
  return {
      {"type", r.type},
      {"captive", r.captive},
      {"resultCode", r.resultCode},
      {"result", r.result},
      {"outcome", decode::outcomeName(r.outcome)},
      {"powerOnHours", r.powerOnHours},
      {"remainingPercent", optionalJson(r.remainingPercent)},
      {"failingLba", optionalJson(r.failingLba)},
      {"segment", optionalJson(r.segment)},
      {"namespace", optionalJson(r.namespaceId)},
      {"statusCodeType", optionalJson(r.statusCodeType)},
      {"statusCode", optionalJson(r.statusCode)},
  };
}

Json commandJson(const decode::AtaCommandRecord& c) {
  return {
      {"command", decode::ataCommandName(c.command, c.features)},
      {"registers",
       {{"command", hexByte(c.command)},
        {"features", hexByte(c.features)},
        {"count", hexByte(c.count)},
        {"lbaLow", hexByte(c.lbaLow)},
        {"lbaMid", hexByte(c.lbaMid)},
        {"lbaHigh", hexByte(c.lbaHigh)},
        {"device", hexByte(c.device)},
        {"deviceControl", hexByte(c.deviceControl)}}},
      {"powerOnTime", decode::powerOnTimeText(c.timestampMs)},
  };
}

Json ataErrorJson(const decode::AtaErrorRecord& e) {
  const decode::AtaErrorSummary s = decode::summarizeAtaError(e);
  Json commands = Json::array();
  for (const auto& c : e.commands) commands.push_back(commandJson(c));
  return {
      {"number", optionalJson(s.number)},
      {"lifetimeHours", s.lifetimeHours},
      {"state", s.state},
      {"command", s.command.empty() ? Json(nullptr) : Json(s.command)},
      {"registers",
       {{"error", hexByte(e.error)},
        {"status", hexByte(e.status)},
        {"count", hexByte(e.count)},
        {"lbaLow", hexByte(e.lbaLow)},
        {"lbaMid", hexByte(e.lbaMid)},
        {"lbaHigh", hexByte(e.lbaHigh)},
        {"device", hexByte(e.device)}}},
      {"errorBits", s.errorBits},
      {"errorWords", decode::errorRegisterWords(e.error)},
      {"statusBits", s.statusBits},
      {"lba", optionalJson(s.lba)},
      {"description", s.description},
      {"commands", std::move(commands)},
  };
}

}  // namespace

Json selfTestsJson(const decode::SelfTestSummary& s) {
  Json entries = Json::array();
  for (const auto& r : s.entries) entries.push_back(selfTestJson(r));
  Json running = nullptr;
  if (s.running)
    running = {{"type", s.running->type.empty() ? Json(nullptr) : Json(s.running->type)},
               {"remainingPercent", s.running->remainingPercent}};
  return {
      {"supported", s.supported},
      {"minutes",
       {{"short", optionalJson(s.shortMinutes)},
        {"extended", optionalJson(s.extendedMinutes)},
        {"conveyance", optionalJson(s.conveyanceMinutes)}}},
      {"running", std::move(running)},
      {"lastStatus", s.lastStatus.empty() ? Json(nullptr) : Json(s.lastStatus)},
      {"logRead", s.logRead},
      {"logIntegrity", s.logRead ? Json(integrityName(s.logIntegrity)) : Json(nullptr)},
      {"lastFailed", s.lastFailed},
      {"entries", std::move(entries)},
  };
}

Json errorLogJson(const DriveLogs& logs) {
  if (logs.nvmeErrorEntries) return {{"entries", *logs.nvmeErrorEntries}};
  if (!logs.errorLog) return nullptr;
  const decode::AtaErrorLog& log = *logs.errorLog;
  Json errors = Json::array();
  for (const auto& e : log.errors) errors.push_back(ataErrorJson(e));
  const bool good = log.integrity == decode::LogIntegrity::Good;
  return {
      {"count", good ? Json(log.errorCount) : Json(nullptr)},
      {"integrity", integrityName(log.integrity)},
      {"errors", std::move(errors)},
  };
}

}  // namespace korvane::cli
