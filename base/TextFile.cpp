#include "TextFile.h"

#include "SystemError.h"

namespace korvane {

std::string saveErrorMessage(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return systemErrorMessage(error);
}

}  // namespace korvane
