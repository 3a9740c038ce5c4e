// Error numbers and their texts on Linux: errno values, as the C library words them.
#include <cstring>

#include "SystemError.h"

namespace korvane {

std::string systemErrorMessage(int error) {
  return std::strerror(error);
}

int systemErrorCode(std::errc condition) {
  // On POSIX systems each std::errc is the errno value of the same name.
  return static_cast<int>(condition);
}

}  // namespace korvane
