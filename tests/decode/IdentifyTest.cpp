/*
 * Checks how an ATA IDENTIFY DEVICE reply built by test::makeIdentify decodes. That covers strings
 * whose bytes are swapped within each word, capacity from the 28-bit count or a valid 48-bit one,
 * geometry, the placed labels and report lines, and the world wide name and SMART log support
 * gated by words 84 and 87. Each test builds a sector from IdentifyFields, or patches single bytes
 * and words, then checks decodeIdentify and the helpers that take its IdentifyData.
 */
#include <gtest/gtest.h>

#include "Identify.h"
#include "Sectors.h"

namespace korvane::decode {
namespace {

// The model field is 40 bytes starting at byte 54. id.model keeps the trailing blanks, the caption
// trims blanks at both ends, and the first label shows the raw text. A 40-character model fills
// the field, and an empty one reads back as 40 blanks.
TEST(Identify, Strings) {
  struct Case {
    std::string model;     // written space-padded into the 40-character field
    std::string rawModel;  // as extracted (untrimmed)
    std::string caption;   // trimmed
  };
  const Case cases[] = {
      {"ST3500418", "ST3500418" + std::string(31, ' '), "ST3500418"},
      {"  WDC WD5000AAKS-00V1A0", "  WDC WD5000AAKS-00V1A0" + std::string(17, ' '),
       "WDC WD5000AAKS-00V1A0"},
      {std::string(40, 'M'), std::string(40, 'M'), std::string(40, 'M')},
      {"", std::string(40, ' '), ""},
  };
  for (const Case& c : cases) {
    test::IdentifyFields fields;
    fields.model = c.model;
    const IdentifyData id = decodeIdentify(test::makeIdentify(fields));
    EXPECT_EQ(id.model, c.rawModel);
    EXPECT_EQ(identifyCaption(id), c.caption);
    EXPECT_EQ(identifyLabels(id)[0].text, c.rawModel);
  }
  test::IdentifyFields fields;
  fields.serial = "WD-WCAV12345678";
  fields.firmware = "01.01A01";
  auto sector = test::makeIdentify(fields);
  const IdentifyData id = decodeIdentify(sector);
  // The serial keeps its field's padding to 20 characters, here five blanks after fifteen. The
  // eight-character firmware fills its field exactly.
  EXPECT_EQ(id.serial, "WD-WCAV12345678     ");
  EXPECT_EQ(id.firmware, "01.01A01");
  // The caller's buffer is never swapped in place.
  EXPECT_EQ(sector, test::makeIdentify(fields));

  // A model whose first byte after swapping is zero: every model output is empty.
  sector[55] = 0;
  // Bytes 54 and 55 trade places, so byte 55 becomes the first character, and text stops at the
  // first zero byte.
  const IdentifyData empty = decodeIdentify(sector);
  EXPECT_EQ(empty.model, "");
  EXPECT_EQ(identifyCaption(empty), "");
  // A zero byte inside the field ends the text there.
  test::putAtaString(sector, 54, 40, "ABCDEF");
  sector[56] = 0;  // swapped position 3: "ABC"
  EXPECT_EQ(decodeIdentify(sector).model, "ABC");
}

// Size in GB is sectors times 512 divided by 2^30, so 2^21 sectors make 1.00 and 3907029168
// sectors make 1863.02. The 48-bit count replaces the 28-bit one only when it is present and
// non-zero. Labels and report lines show the geometry words as written.
TEST(Identify, GeometryAndCapacity) {
  struct Case {
    std::uint32_t lba28;
    std::optional<std::uint64_t> lba48;
    double size;
    std::string sizeLabel;
  };
  const Case cases[] = {
      {1u << 21, std::nullopt, 1.0, "\rDisc size 1.00 GB"},
      {(1u << 28) - 1, std::nullopt, 128.0, "\rDisc size 128.00 GB"},
      // A 2 TB disk with the 48-bit feature set shows its real size.
      {(1u << 28) - 1, 3907029168ull, 1863.0167, "\rDisc size 1863.02 GB"},
      // 48-bit supported but an empty count: the 28-bit count stays.
      {1u << 21, 0ull, 1.0, "\rDisc size 1.00 GB"},
      {0, std::nullopt, 0.0, "\rDisc size 0.00 GB"},
  };
  for (const Case& c : cases) {
    test::IdentifyFields fields;
    fields.lba28 = c.lba28;
    fields.lba48 = c.lba48;
    fields.cylinders = 1023;
    fields.heads = 255;
    fields.sectorsPerTrack = 63;
    const IdentifyData id = decodeIdentify(test::makeIdentify(fields));
    // The tolerance covers the 28-bit maximum, which falls 2^-21 GB short of 128.
    EXPECT_NEAR(id.sizeGb, c.size, 0.0001);
    const auto labels = identifyLabels(id);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[1].text, c.sizeLabel);
    EXPECT_EQ(labels[2].text,
              "\r\rDisc geometry:\r Cylinders: 1023\r Heads: 255\r Sectors per Track: 63");
    EXPECT_EQ(identifyReportLines(id)[0], "Cylinders: 1023, Heads: 255, Sectors per Track: 63");
  }
  // Word 83 bit 10 set without the "valid" pattern (bit 14) does not count.
  test::IdentifyFields fields;
  fields.lba28 = 1u << 21;
  fields.lba48 = 1ull << 33;
  auto sector = test::makeIdentify(fields);
  // Byte 167 is the high byte of word 83, so clearing 40h there clears bit 14. The 2^33-sector
  // 48-bit count is then ignored, and 2^21 sectors give 1.0.
  sector[167] &= static_cast<std::uint8_t>(~0x40);
  EXPECT_DOUBLE_EQ(decodeIdentify(sector).sizeGb, 1.0);
}

// An all-zero reply still yields three labels with fixed positions, colours and boldness. It also
// yields four report lines with zeros and empty strings, in the order geometry, model, firmware,
// serial.
TEST(Identify, LabelsAndAllZero) {
  const IdentifyData id = decodeIdentify(std::vector<std::uint8_t>(512, 0));
  const auto labels = identifyLabels(id);
  EXPECT_EQ(labels[0], (PlacedLabel{8, 152, "", kNavy, true, 10}));
  EXPECT_EQ(labels[1], (PlacedLabel{48, 152, "\rDisc size 0.00 GB", kBlack, true, 0}));
  EXPECT_EQ(labels[2].top, 78);
  EXPECT_FALSE(labels[2].bold);
  EXPECT_EQ(identifyReportLines(id),
            (std::vector<std::string>{"Cylinders: 0, Heads: 0, Sectors per Track: 0",
                                      "Model number: ", "Firmware rev: ", "Serial number: "}));
  // A reply shorter than the fields reads as zeros past its end.
  EXPECT_EQ(decodeIdentify(std::vector<std::uint8_t>(4, 0xFF)).cylinders, 0xFFFF);
}

// swapBytePairs exchanges bytes 2k and 2k+1 in place. An odd trailing byte has no partner and
// stays where it is.
TEST(Identify, AtaStringsSwapTheBytesOfEachWord) {
  std::vector<std::uint8_t> b(40);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  swapBytePairs(b);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[38], 39);
  EXPECT_EQ(b[39], 38);
  std::vector<std::uint8_t> odd{1, 2, 3, 4, 5, 6, 7};
  swapBytePairs(odd);
  EXPECT_EQ(odd, (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 7}));
}

// The 64-bit name in words 108 to 111 becomes naa. plus 16 lower-case hex digits only when three
// things hold. First, word 87 or word 84 has bit 8 set with bits 15:14 equal to 01. Second, the
// top nibble is 5. Third, the 60 bits under it are neither all zero nor all one. ataIdentity
// carries the same name and the builder's default serial.
TEST(Identify, WorldWideNameOnlyWhereTheDiskSaysItHasOne) {
  struct Case {
    const char* shows;
    std::uint16_t word84, word87;
    std::uint64_t name;  // words 108-111
    std::string wwn;
  };
  constexpr std::uint64_t kSeagate = 0x5000C500A1B2C3D4;  // NAA 5, OUI 000C50
  const Case cases[] = {
      {"word 87 says supported", 0x4000, 0x4100, kSeagate, "naa.5000c500a1b2c3d4"},
      {"word 84 alone says it (an older disk)", 0x4100, 0x4000, kSeagate, "naa.5000c500a1b2c3d4"},
      {"neither word says it: the words are no name", 0x4000, 0x4000, kSeagate, ""},
      {"bit 8 of words not valid (bits 15:14 not 01)", 0xC100, 0x0100, kSeagate, ""},
      {"an NAA other than 5 is none of ATA's", 0x4000, 0x4100, 0x6000C500A1B2C3D4, ""},
      {"all zeros", 0x4000, 0x4100, 0, ""},
      {"all ones", 0x4000, 0x4100, ~std::uint64_t{0}, ""},
      {"NAA 5 with an all-zero identifier, as some bridges fill it", 0x4000, 0x4100,
       0x5000000000000000, ""},
      {"NAA 5 with an all-one identifier", 0x4000, 0x4100, 0x5FFFFFFFFFFFFFFF, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    auto sector = test::makeIdentify({});
    test::putWorldWideName(sector, c.name);
    test::putWord(sector, 84, c.word84);
    test::putWord(sector, 87, c.word87);
    const IdentifyData id = decodeIdentify(sector);
    EXPECT_EQ(id.wwn, c.wwn);
    const DriveIdentity identity = ataIdentity(id);
    EXPECT_EQ(identity.wwn, c.wwn);
    EXPECT_EQ(identity.serial, "SN0001");
  }
}

// Bit 0 of word 84 or 87 marks SMART error logging and bit 1 marks self-test support. Either word
// is enough, but each counts only when its bits 15:14 are 01.
TEST(Identify, SmartLogsWhereAValidFeatureWordSaysSo) {
  struct Case {
    const char* shows;
    std::uint16_t word84, word87;
    bool errorLogging, selfTest;
  };
  const Case cases[] = {
      {"word 84 says both (bits 0 and 1)", 0x4003, 0x4000, true, true},
      {"word 87 alone says the self-test", 0x4000, 0x4002, false, true},
      {"word 87 alone says the error log", 0x0000, 0x4001, true, false},
      {"neither word says it", 0x4000, 0x4000, false, false},
      {"bits of words not valid (bits 15:14 not 01) count for nothing", 0xC003, 0x0003, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    auto sector = test::makeIdentify({});
    test::putWord(sector, 84, c.word84);
    test::putWord(sector, 87, c.word87);
    const IdentifyData id = decodeIdentify(sector);
    EXPECT_EQ(id.smartErrorLogging, c.errorLogging);
    EXPECT_EQ(id.smartSelfTest, c.selfTest);
  }
}

}  // namespace
}  // namespace korvane::decode
