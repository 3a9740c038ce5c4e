#include "CommandLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <ostream>

#include "DrivesUtils.h"
#include "ReportFile.h"

namespace korvane {

namespace {

constexpr const char* kUsage =
    "Usage: korvane [--report FILE | --json FILE | --help | --version]\n"
    "\n"
    "Without options Korvane starts as a desktop program in the notification area.\n"
    "\n"
    "  --report FILE  scan the drives once and write the text report to FILE\n"
    "                 (- for standard output), then exit\n"
    "  --json FILE    scan the drives once and write what was learned as JSON to FILE\n"
    "                 (- for standard output), then exit\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Set KORVANE_DRIVES to a folder of emulated drives to read them instead of the machine's.\n";

// The scan without a window: messages go to standard error, pages exist only as numbers.
class HeadlessView : public ScanView {
 public:
  explicit HeadlessView(std::ostream& err) : err_(err) {}
  void showMessage(const std::string& text) override { err_ << "korvane: " << text << '\n'; }
  int createPage() override { return pages_++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}

 private:
  std::ostream& err_;
  int pages_ = 0;
};

QString toQString(const std::string& s) {
  return QString::fromStdString(s);
}

QJsonObject deviceJson(const DeviceRecord& d) {
  QJsonObject o;
  o["device"] = d.device;
  o["atapi"] = d.atapi;
  o["smartEnabled"] = d.smartEnabled;
  if (d.identify) {
    const auto& id = *d.identify;
    o["model"] = toQString(decode::trim(id.model));
    o["serial"] = toQString(decode::trim(id.serial));
    o["firmware"] = toQString(decode::trim(id.firmware));
    o["sectors"] = static_cast<qint64>(id.sectors);
    o["sizeGB"] = id.sizeGb;
    o["cylinders"] = id.cylinders;
    o["heads"] = id.heads;
    o["sectorsPerTrack"] = id.sectorsPerTrack;
  } else {
    for (const char* key : {"model", "serial", "firmware", "sectors", "sizeGB", "cylinders",
                            "heads", "sectorsPerTrack"})
      o[key] = QJsonValue::Null;
  }
  QJsonArray attributes;
  if (d.attributes) {
    for (const auto& e : d.attributes->entries) {
      QJsonObject a;
      a["id"] = e.id;
      a["name"] = toQString(decode::attributeName(e.id));
      a["value"] = e.current;
      a["worst"] = e.worst;
      a["threshold"] = e.threshold;
      a["raw"] = static_cast<qint64>(decode::rawAttributeValue48(e.raw));
      attributes.append(a);
    }
  }
  o["temperature"] = (d.attributes && d.attributes->temperature)
                         ? QJsonValue(*d.attributes->temperature)
                         : QJsonValue(QJsonValue::Null);
  o["attributes"] = attributes;
  return o;
}

QJsonObject volumeJson(const volumes::VolumeInfo& v) {
  QJsonObject o;
  o["root"] = toQString(volumes::displayText(v.root));
  o["type"] = toQString(volumes::driveTypeNames[static_cast<std::size_t>(v.driveType)]);
  o["queried"] = v.queried;
  if (v.queried) {
    o["label"] = toQString(volumes::displayText(v.label));
    o["fileSystem"] = toQString(v.fileSystem);
    o["serial"] = static_cast<qint64>(v.serial);
    o["maxNameLength"] = static_cast<qint64>(v.maxNameLength);
    o["flags"] = static_cast<qint64>(v.flags);
  }
  o["freeBytes"] = v.freeBytes ? QJsonValue(static_cast<qint64>(*v.freeBytes)) : QJsonValue();
  o["totalBytes"] = v.totalBytes ? QJsonValue(static_cast<qint64>(*v.totalBytes)) : QJsonValue();
  return o;
}

int write(const std::string& path, const std::string& text, std::ostream& out, std::ostream& err) {
  if (path == "-") {
    out << text;
    out.flush();
    return out ? 0 : 1;
  }
  const int error = saveTextFile(text, path);
  if (error != 0) {
    err << "korvane: " << path << ": " << smart::systemErrorMessage(error) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

QByteArray scanJson(const ScanResult& scan, volumes::VolumeSystem* volumeSystem) {
  QJsonArray drives;
  for (const DeviceRecord& d : scan.devices) drives.append(deviceJson(d));
  QJsonObject root;
  root["drives"] = drives;
  if (volumeSystem) {
    QJsonArray list;
    for (const auto& v : volumes::listVolumes(*volumeSystem)) list.append(volumeJson(v));
    root["volumes"] = list;
  }
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<int> runCommandLine(const QStringList& arguments, smart::SmartDriver& driver,
                                  volumes::VolumeSystem* volumeSystem, std::ostream& out,
                                  std::ostream& err) {
  if (arguments.isEmpty()) return std::nullopt;
  const QString& option = arguments.front();
  if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
    out << kUsage;
    return 0;
  }
  if (option == QLatin1String("--version")) {
    out << "korvane 2.2\n";
    return 0;
  }
  const bool report = option == QLatin1String("--report");
  const bool json = option == QLatin1String("--json");
  if (!(report || json) || arguments.size() != 2) {
    err << "korvane: unknown or incomplete arguments\n" << kUsage;
    return 2;
  }
  const std::string path = arguments[1].toStdString();

  HeadlessView view(err);
  DriveTable table;
  ReportLog log;
  log.capturing = report;
  log.lines.emplace();
  const ScanResult scan = scanDrives(driver, view, table, log);
  if (!scan.opened) return 1;  // the view has printed the system's text

  if (report) {
    std::string text;
    for (const std::string& line : *log.lines)
      text += QString::fromStdString(line).toLocal8Bit().toStdString() + "\r\n";
    return write(path, text, out, err);
  }
  return write(path, scanJson(scan, volumeSystem).toStdString(), out, err);
}

}  // namespace korvane
