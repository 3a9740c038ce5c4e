#include "HelperProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace korvane::smart {

namespace {

void append(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

}  // namespace

std::vector<std::uint8_t> encodeRequest(std::uint8_t device, std::uint32_t controlCode,
                                        std::span<const std::uint8_t, kInParamsPassedSize> record,
                                        std::uint32_t outSize) {
  const RequestHeader header{kRequestMagic, device, controlCode, kInParamsPassedSize, outSize};
  std::vector<std::uint8_t> bytes;
  append(bytes, &header, sizeof header);
  append(bytes, record.data(), record.size());
  return bytes;
}

std::vector<std::uint8_t> encodeNvmeRequest(std::uint32_t controller, std::uint32_t command) {
  const NvmeRequestHeader header{kNvmeRequestMagic, controller, command, {0, 0}};
  std::vector<std::uint8_t> bytes;
  append(bytes, &header, sizeof header);
  return bytes;
}

std::vector<std::uint8_t> encodeAnswer(int error, std::span<const std::uint8_t> bytes) {
  const AnswerHeader header{kAnswerMagic, error, static_cast<std::uint32_t>(bytes.size())};
  std::vector<std::uint8_t> out;
  append(out, &header, sizeof header);
  append(out, bytes.data(), bytes.size());
  return out;
}

bool isPlainDeviceName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxDeviceNameLength &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::vector<std::uint8_t> encodeGreeting(const GETVERSIONINPARAMS& version,
                                         const std::vector<std::string>& names) {
  std::vector<std::uint8_t> bytes;
  append(bytes, &version, sizeof version);
  for (const std::string& name : names) {
    append(bytes, name.data(), name.size());
    bytes.push_back(0);
  }
  return bytes;
}

bool decodeGreeting(std::span<const std::uint8_t> bytes, GETVERSIONINPARAMS& version,
                    std::vector<std::string>& names) {
  names.clear();
  if (bytes.size() < sizeof version) return false;
  std::memcpy(&version, bytes.data(), sizeof version);
  const auto present = static_cast<std::size_t>(std::popcount(version.bIDEDeviceMap & 0x0Fu));
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + sizeof version,
                        bytes.size() - sizeof version);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos || !isPlainDeviceName(rest.substr(0, end))) return false;
    names.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  if (!names.empty() && names.size() != present) {
    names.clear();
    return false;
  }
  return true;
}

}  // namespace korvane::smart
