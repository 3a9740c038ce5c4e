#include "HelperProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

std::uint8_t deviceMapOf(const std::vector<GreetedDevice>& devices) {
  std::uint8_t map = 0;
  for (std::size_t d = 0; d < devices.size() && d < 4; ++d) {
    map = static_cast<std::uint8_t>(map | (1u << d));
    if (devices[d].atapi) map = static_cast<std::uint8_t>(map | (1u << (d + 4)));
  }
  return map;
}

std::vector<std::uint8_t> encodeGreeting(const GETVERSIONINPARAMS& version,
                                         const std::vector<GreetedDevice>& devices) {
  std::vector<std::uint8_t> bytes;
  append(bytes, &version, sizeof version);
  bytes.push_back(static_cast<std::uint8_t>(devices.size()));
  for (const GreetedDevice& device : devices) {
    bytes.push_back(device.atapi ? kGreetedAtapi : 0);
    append(bytes, device.name.data(), device.name.size());
    bytes.push_back(0);
  }
  return bytes;
}

bool decodeGreeting(std::span<const std::uint8_t> bytes, GETVERSIONINPARAMS& version,
                    std::vector<GreetedDevice>& devices) {
  devices.clear();
  if (bytes.size() < sizeof version + 1) return false;
  std::memcpy(&version, bytes.data(), sizeof version);
  const std::size_t count = bytes[sizeof version];
  if (count > static_cast<std::size_t>(kMaxAtaDevices)) return false;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + sizeof version + 1,
                        bytes.size() - sizeof version - 1);
  std::vector<GreetedDevice> found;
  while (!rest.empty()) {
    const auto flags = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    const std::size_t end = rest.find('\0');
    if ((flags & ~kGreetedAtapi) != 0 || found.size() == count || end == std::string_view::npos ||
        !isPlainDeviceName(rest.substr(0, end)))
      return false;
    found.push_back({flags == kGreetedAtapi, std::string(rest.substr(0, end))});
    rest.remove_prefix(end + 1);
  }
  if (found.size() != count || deviceMapOf(found) != version.bIDEDeviceMap) return false;
  devices = std::move(found);
  return true;
}

}  // namespace korvane::smart
