// Korvane without a window: the report and the JSON document of one scan, for servers and scripts.
#pragma once

#include <QStringList>
#include <iosfwd>
#include <optional>

#include "Scan.h"
#include "SmartDriver.h"

namespace korvane {

namespace volumes {
class VolumeSystem;
}

// Runs the command the arguments (without the program name) ask for and returns its exit status,
// or nullopt when there are none and the desktop program should start.
std::optional<int> runCommandLine(const QStringList& arguments, smart::SmartDriver& driver,
                                  volumes::VolumeSystem* volumes, std::ostream& out,
                                  std::ostream& err);

// The JSON document of what a scan learned (and the volume list, when given).
QByteArray scanJson(const ScanResult& scan, volumes::VolumeSystem* volumes);

}  // namespace korvane
