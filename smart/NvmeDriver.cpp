#include "NvmeDriver.h"

#include <system_error>

#include "SmartDriver.h"

namespace korvane::smart {

NvmeReply NvmeDriver::selfTestLog(const std::string& controller) {
  (void)controller;
  return {systemErrorCode(std::errc::not_supported), {}};
}

NvmeReply NvmeDriver::startSelfTest(const std::string& controller, NvmeSelfTest test) {
  (void)controller;
  (void)test;
  return {systemErrorCode(std::errc::not_supported), {}};
}

bool isRightsError(int error) {
  return error == systemErrorCode(std::errc::operation_not_permitted) ||
         error == systemErrorCode(std::errc::permission_denied);
}

NvmeDriveRead readNvmeDrive(NvmeDriver& driver, const std::string& controller) {
  NvmeDriveRead read;
  read.controller = controller;
  read.identifyController = driver.identifyController(controller);
  if (read.identifyController.ok()) read.identifyNamespace = driver.identifyNamespace(controller);
  // The log needs more rights than Identify: refused the one, the other is not worth asking.
  if (isRightsError(read.identifyController.error))
    read.healthLog.error = read.identifyController.error;
  else
    read.healthLog = driver.healthLog(controller);
  if (!read.identifyController.ok() || !read.healthLog.ok())
    read.kernelView = driver.kernelView(controller);
  read.kernelLimitMilliCelsius = driver.kernelTemperatureLimit(controller);
  return read;
}

}  // namespace korvane::smart
