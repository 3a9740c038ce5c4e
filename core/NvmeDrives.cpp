#include "NvmeDrives.h"

#include <string>
#include <vector>

#include "SystemError.h"

namespace korvane {

decode::NvmeDrive makeNvmeDrive(const smart::NvmeDriveRead& read) {
  decode::NvmeDrive drive;
  drive.controller = read.controller;
  std::vector<std::string> problems;

  if (read.identifyController.ok()) {
    const auto id = decode::decodeIdentifyController(read.identifyController.bytes);
    drive.model = id.model;
    drive.serial = id.serial;
    drive.firmware = id.firmware;
    drive.warningTemperature = decode::kelvinToCelsius(id.warningTemperatureKelvin);
    drive.criticalTemperature = decode::kelvinToCelsius(id.criticalTemperatureKelvin);
    if (read.identifyNamespace.ok()) {
      const auto ns = decode::decodeIdentifyNamespace(read.identifyNamespace.bytes);
      drive.capacityBytes = ns.capacityBytes;
      drive.wwn = ns.wwn;
    }
  } else if (read.kernelView) {
    drive.fromKernel = true;
    drive.model = read.kernelView->model;
    drive.serial = read.kernelView->serial;
    drive.firmware = read.kernelView->firmware;
    drive.capacityBytes = read.kernelView->capacityBytes;
  } else {
    problems.push_back("The identity could not be read (" +
                       systemErrorMessage(read.identifyController.error) + ")");
  }

  if (read.healthLog.ok()) {
    drive.health = decode::decodeHealthLog(read.healthLog.bytes);
    drive.temperature = decode::kelvinToCelsius(drive.health->compositeTemperatureKelvin);
  } else {
    const int error = read.healthLog.error;
    problems.push_back(
        smart::isRightsError(error)
            ? "The health log needs the helper's rights (" + systemErrorMessage(error) + ")"
            : "The health log could not be read (" + systemErrorMessage(error) + ")");
  }
  if (!drive.temperature && read.kernelView && read.kernelView->temperatureMilliCelsius)
    drive.temperature = decode::milliCelsiusToCelsius(*read.kernelView->temperatureMilliCelsius);

  if (read.kernelLimitMilliCelsius)
    drive.kernelWarningTemperature = decode::milliCelsiusToCelsius(*read.kernelLimitMilliCelsius);

  for (std::size_t i = 0; i < problems.size(); ++i)
    drive.status += (i == 0 ? "" : "; ") + problems[i];
  return drive;
}

}  // namespace korvane
