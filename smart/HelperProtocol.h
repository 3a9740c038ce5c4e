// The conversation between the Linux SMART driver and the privileged helper, over the helper's
// standard input and output. All numbers are in the machine's byte order (both ends run on the
// same machine).
//
// When it starts, the helper enumerates its devices and sends one answer, the greeting: error 0
// and its devices, or the errno that stopped it (EPERM, EACCES...) and no bytes. The devices are
// numbered 0 to n-1 (n at most 64) in the order the helper found them, and the greeting's bytes
// are:
//   the 24-byte GETVERSIONINPARAMS record, whose device map describes devices 0 to 3 as the
//     record always has (bit d present, bit d+4 ATAPI; no room for more);
//   one byte: n;
//   per device, in device order: a flags byte (bit 0: ATAPI; the others zero), its kernel name
//     ("sda", "sr0": 1 to 31 of a-z and 0-9) and a zero byte.
// Nothing follows the last device; the record's map must be the one its first four devices give.
// After that, each request is answered by exactly one answer:
//   request: RequestHeader (20 bytes) followed by inSize bytes of SENDCMDINPARAMS (always 32)
//   answer:  AnswerHeader (12 bytes) followed by `length` output bytes (at most 528): the
//            SENDCMDOUTPARAMS header and data, as many bytes as the control call returns
// A request that is not one of the commands Request.h accepts, or names a device the helper did
// not find, is answered with EINVAL or ENXIO and no bytes; a malformed one also ends the
// conversation. CHECK POWER MODE and SMART RETURN STATUS are answered with the header and the
// 8-byte IDEREGS record of the returned registers (PowerMode.h, SelfCheck.h), or ENODATA and the
// header alone when none came back. SMART READ LOG of the self-test or the summary error log is
// answered like SMART READ DATA (the header and the sector). SMART EXECUTE OFF-LINE IMMEDIATE
// (a self-test's start or its abort) is answered with the header alone, or, when the helper's
// caller may not start a test, EPERM and no bytes, nothing having been sent to the device.
//
// NVMe requests travel in frames of their own beside these, told apart by their magic; the ATA
// frames are unchanged:
//   request: NvmeRequestHeader (20 bytes, as long as an ATA request header), nothing after it
//   answer:  AnswerHeader followed, on success, by the command's bytes (nvmeAnswerSize: 4096 for
//            the Identify commands, 512 for the health log, 564 for the self-test log, none for
//            a Device Self-test's start or abort); on failure the errno and no bytes (ENXIO: no
//            such controller; EINVAL: not one of the commands; EPERM: a Device Self-test from a
//            caller who may not start one, not sent to the controller)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "Ioctl.h"

namespace korvane::smart {

inline constexpr std::uint32_t kRequestMagic = 0x5148534B;  // "KSHQ"
inline constexpr std::uint32_t kAnswerMagic = 0x4148534B;   // "KSHA"
inline constexpr std::uint32_t kMaxAnswerLength = kOutBufferSize;

struct RequestHeader {
  std::uint32_t magic;
  std::uint32_t device;  // must equal bDriveNumber of the record
  std::uint32_t controlCode;
  std::uint32_t inSize;  // bytes of the record that follow: always 32
  std::uint32_t outSize;
};
static_assert(sizeof(RequestHeader) == 20);

struct AnswerHeader {
  std::uint32_t magic;
  std::int32_t error;  // errno; 0 for success
  std::uint32_t length;
};
static_assert(sizeof(AnswerHeader) == 12);

inline constexpr std::uint32_t kNvmeRequestMagic = 0x4E48534B;  // "KSHN"
inline constexpr std::uint32_t kMaxNvmeAnswerLength = 4096;

struct NvmeRequestHeader {
  std::uint32_t magic;
  std::uint32_t controller;   // N of /dev/nvmeN
  std::uint32_t command;      // an NvmeCommand
  std::uint32_t reserved[2];  // zero
};
static_assert(sizeof(NvmeRequestHeader) == sizeof(RequestHeader));

std::vector<std::uint8_t> encodeNvmeRequest(std::uint32_t controller, std::uint32_t command);

std::vector<std::uint8_t> encodeRequest(std::uint8_t device, std::uint32_t controlCode,
                                        std::span<const std::uint8_t, kInParamsPassedSize> record,
                                        std::uint32_t outSize);
std::vector<std::uint8_t> encodeAnswer(int error, std::span<const std::uint8_t> bytes);

// A kernel device name as the greeting carries it: 1 to 31 of a-z and 0-9.
inline constexpr std::size_t kMaxDeviceNameLength = 31;
bool isPlainDeviceName(std::string_view name);

// A device as the greeting names it; its device number is its place in the greeting.
struct GreetedDevice {
  bool atapi = false;
  std::string name;  // the kernel's name, plain
  friend bool operator==(const GreetedDevice&, const GreetedDevice&) = default;
};

inline constexpr std::uint8_t kGreetedAtapi = 0x01;  // the one flag a greeted device has
// The longest greeting: the record, the count and 64 devices with the longest names.
inline constexpr std::size_t kMaxGreetingLength =
    sizeof(GETVERSIONINPARAMS) + 1 + kMaxAtaDevices * (2 + kMaxDeviceNameLength);

// The version record's device map of these devices: devices 0 to 3, bit d present and bit d+4
// ATAPI.
std::uint8_t deviceMapOf(const std::vector<GreetedDevice>& devices);

// The bytes of a successful greeting. The record goes as it is: the helper builds its map with
// deviceMapOf.
std::vector<std::uint8_t> encodeGreeting(const GETVERSIONINPARAMS& version,
                                         const std::vector<GreetedDevice>& devices);
// Splits a successful greeting's bytes. False, with no device, unless they are exactly the
// record, a count of at most 64 and that many devices with a known flag and a plain name, and the
// record's map is deviceMapOf those devices.
bool decodeGreeting(std::span<const std::uint8_t> bytes, GETVERSIONINPARAMS& version,
                    std::vector<GreetedDevice>& devices);

}  // namespace korvane::smart
