// IDENTIFY (PACKET) DEVICE data as a drive or a bridge might return it: any length, any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Identify.h"

namespace {

bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::decode;
  const IdentifyData id = decodeIdentify({data, size});
  // Strings are taken as Latin-1 and stored as UTF-8, never longer than twice their field.
  if (!validUtf8(id.model) || !validUtf8(id.firmware) || !validUtf8(id.serial)) __builtin_trap();
  if (id.model.size() > 80 || id.firmware.size() > 16 || id.serial.size() > 40) __builtin_trap();
  // A short buffer reads as zero-filled.
  if (size < 512) {
    std::vector<std::uint8_t> padded(data, data + size);
    padded.resize(512);
    const IdentifyData full = decodeIdentify(padded);
    if (full.model != id.model || full.serial != id.serial || full.sectors != id.sectors)
      __builtin_trap();
  }
  if (identifyReportLines(id).size() != 4) __builtin_trap();
  const std::string caption = identifyCaption(id);
  if (caption != trim(caption)) __builtin_trap();
  if (identifyLabels(id).size() != 3) __builtin_trap();
  return 0;
}
