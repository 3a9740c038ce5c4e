/*
 * Tests the decoding of SMART attribute and threshold sectors. Sectors are built by
 * test::makeAttributes and test::makeThresholds from id, value, worst, raw and threshold fields.
 * decodeAttributes pairs each attribute with its threshold into an AttributeTable. That table then
 * feeds attributeRows for the list, attributeReportLines for the text report and temperatureLabel
 * for the page. attributeFailed and the colour bands are checked on their own.
 */
#include <gtest/gtest.h>

#include "Attributes.h"
#include "Sectors.h"

namespace korvane::decode {
namespace {

// Each id sits on the edge of a named range. The expected text is the catalogue's exact spelling
// and spacing, so any edit to a name there breaks this test.
TEST(Attributes, CatalogueBoundaries) {
  const std::pair<int, const char*> cases[] = {
      {0, "No Attribute Here"},
      {1, "Raw Read Error Rate"},
      {13, "Soft Read Error Rate"},
      {14, "(Unknown attribute)"},
      {190, "(Unknown attribute)"},
      {191, "G-Sense Error Rate"},
      {194, "HDA Temperature"},
      {196, "Realocation Events Count"},
      {198, "Off-line Scan Uncorrectable Sector Count  "},
      {201, "Soft Read Error Rate"},
      {209, "Offline Seek Performance"},
      {210, "(Unknown attribute)"},
      {219, "(Unknown attribute)"},
      {220, "Disk Shift"},
      {221, "G-Sence Error Rate"},
      {225, "Load/Unload Cycle Count"},
      {228, "Power-off Retract Count"},
      {229, "(Unknown attribute)"},
      {230, "GMR Head Amplitude"},
      {231, "Temperature"},
      {232, "(Unknown attribute)"},
      {240, "Head Flying Hours"},
      {241, "(Unknown attribute)"},
      {250, "Read Error Retry Rate"},
      {255, "(Unknown attribute)"},
  };
  for (auto [id, name] : cases) EXPECT_EQ(attributeName(static_cast<std::uint8_t>(id)), name) << id;
}

// Bytes are little-endian: 0x01, 0x02 gives 1 + 2*256 = 513. The 32-bit form reads only the first
// four bytes, so b gives 0x0014001E and all-0xFF gives 0xFFFFFFFF. The 48-bit form adds bytes four
// and five, the 0x28.
TEST(Attributes, RawValue) {
  const std::array<std::uint8_t, 6> a{0x01, 0x02, 0, 0, 0, 0};
  EXPECT_EQ(rawAttributeValue(a), 513u);
  const std::array<std::uint8_t, 6> b{0x1E, 0x00, 0x14, 0x00, 0x28, 0x00};
  EXPECT_EQ(rawAttributeValue(b), 20u * 65536 + 30);
  EXPECT_EQ(rawAttributeValue48(b), 0x280014001Eull);
  const std::array<std::uint8_t, 6> c{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(rawAttributeValue(c), 0xFFFFFFFFu);
}

TEST(Attributes, RowsReportAndTemperature) {
  const std::vector<test::AttributeFields> samples = {
      {1, 100, 253, {0x01, 0x02, 0, 0, 0, 0}, 6},
      {0xC2, 70, 60, {0x1E, 0x00, 0x14, 0x00, 0x28, 0x00}, 0},
      {0xFF, 1, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 3},
  };
  auto attrs = test::makeAttributes(samples);
  // An empty entry in between produces nothing.
  std::swap_ranges(attrs.begin() + 26, attrs.begin() + 38, attrs.begin() + 38);
  auto thresholds = test::makeThresholds(samples);
  std::swap_ranges(thresholds.begin() + 26, thresholds.begin() + 38, thresholds.begin() + 38);
  // The thresholds are matched by id, whatever their order.
  std::swap_ranges(thresholds.begin() + 2, thresholds.begin() + 14, thresholds.begin() + 14);
  const AttributeTable t = decodeAttributes(attrs, thresholds);
  ASSERT_EQ(t.entries.size(), 3u);
  // 30 is the byte 0x1E of attribute C2's raw value, not the 1310750 its row shows.
  EXPECT_EQ(t.temperature, 30);

  const auto rows = attributeRows(t);
  // One header row, then one row per entry.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (ListRow{"SMART INFO", Picture::None, Picture::Information, ""}));
  EXPECT_EQ(rows[1], (ListRow{" 1 Raw Read Error Rate", Picture::AttributeRow, Picture::None,
                              "513 (Value 100; WarrantyThreshold 6; WorstValue 253)"}));
  EXPECT_EQ(rows[2].caption, "C2 HDA Temperature");
  EXPECT_EQ(rows[2].value, "1310750 (Value 70; WarrantyThreshold 0; WorstValue 60)");
  // The raw 0xFFFFFFFF is shown as a signed 32-bit number, -1.
  EXPECT_EQ(rows[3].value, "-1 (Value 1; WarrantyThreshold 3; WorstValue 2)");
  EXPECT_EQ(rows[2].image, Picture::AttributeRow);  // threshold 0: never fails
  EXPECT_EQ(rows[3].image, Picture::Failed);        // 1, at or below its threshold of 3
  EXPECT_EQ(rows[3].stateImage, Picture::None);

  const std::string s20(20, ' '), s10(10, ' ');
  // Names are right-aligned before the value, and fixed 20- and 10-space gaps follow. The drive
  // number is appended with no space. 16 is the revision the test sectors carry.
  EXPECT_EQ(attributeReportLines(t, 2),
            (std::vector<std::string>{
                "Data for Drive Number2",
                "Attribute Structure Revision          Threshold Structure Revision",
                "                          16                                    16",
                "   -Attribute Name-      -Attribute Value-     -Threshold Value-",
                " 1           Raw Read Error Rate100" + s20 + "6" + s20 + "253" + s10 + "513",
                "C2               HDA Temperature70" + s20 + "0" + s20 + "60" + s10 + "1310750",
                "FF           (Unknown attribute)1" + s20 + "3" + s20 + "2" + s10 + "-1",
            }));
  const auto label = temperatureLabel(t);
  ASSERT_TRUE(label);
  // 30 is below the 35 where the warm band starts, so the label is cool.
  EXPECT_EQ(*label, (PlacedLabel{80, 152, "Current Drive Temp: 30 C", kCoolColor, true, 0}));
}

TEST(Attributes, ThresholdsAreTakenByIdOrByPositionWhenTheyCarryNone) {
  const std::vector<test::AttributeFields> samples = {{1, 100, 100, {}, 6}, {5, 100, 100, {}, 36}};
  const auto attrs = test::makeAttributes(samples);
  auto thresholds = test::makeThresholds(samples);
  auto withoutIds = thresholds;
  // Offsets 2 and 14 hold the ids of the first two threshold entries. Zeroing both leaves a table
  // that names no attribute.
  withoutIds[2] = withoutIds[14] = 0;  // a table that names no attribute: taken by position
  auto otherId = thresholds;
  // Attribute 5 then finds no entry with its id and gets threshold 0, which never fails.
  otherId[14] = 7;  // attribute 5 has no threshold entry: none, never failing
  struct Case {
    const char* shows;
    test::Sector thresholds;
    std::uint8_t first, second;
  } cases[] = {{"by id", thresholds, 6, 36},
               {"by position without ids", withoutIds, 6, 36},
               {"no entry for the id", otherId, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const AttributeTable t = decodeAttributes(attrs, c.thresholds);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].threshold, c.first);
    EXPECT_EQ(t.entries[1].threshold, c.second);
  }
}

TEST(Attributes, AFailedAttributeIsAtOrBelowAValidThreshold) {
  struct Case {
    std::uint8_t current, threshold;
    bool failed;
  };
  // Failure needs both a value and a threshold in 1 to 0xFD. For example, 5 against 6 fails, while
  // 5 against 0xFE does not.
  const Case cases[] = {
      // At or below a valid threshold (1 to 0xFD).
      {6, 6, true},
      {5, 6, true},
      {1, 6, true},
      {1, 1, true},
      {0xFD, 0xFD, true},
      // Above it.
      {100, 6, false},
      {7, 6, false},
      {2, 1, false},
      {0xFD, 0xFC, false},
      // Threshold 0: the attribute never fails; 0xFE and 0xFF are not thresholds.
      {5, 0, false},
      {5, 0xFE, false},
      {0xFD, 0xFF, false},
      // 0, 0xFE and 0xFF are not normalised values.
      {0, 6, false},
      {0xFE, 0xFD, false},
      {0xFF, 0xFD, false},
  };
  for (const Case& c : cases) {
    const std::vector<test::AttributeFields> samples = {{5, c.current, c.current, {}, c.threshold}};
    const AttributeTable t =
        decodeAttributes(test::makeAttributes(samples), test::makeThresholds(samples));
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(attributeFailed(t.entries[0]), c.failed)
        << int(c.current) << " against " << int(c.threshold);
    // Row 1 is the only entry, after the header.
    EXPECT_EQ(attributeRows(t)[1].image, c.failed ? Picture::Failed : Picture::AttributeRow)
        << int(c.current) << " against " << int(c.threshold);
  }
  // Thresholds that could not be read count as none.
  const std::vector<test::AttributeFields> low = {{5, 1, 1, {}, 10}};
  // An empty threshold sector leaves every threshold at none, so value 1 under a would-be 10 is
  // not failed.
  EXPECT_EQ(attributeRows(decodeAttributes(test::makeAttributes(low), {}))[1].image,
            Picture::AttributeRow);
}

TEST(Attributes, TemperatureBandsAndAbsence) {
  const std::pair<int, Rgb> bands[] = {
      {0, kCoolColor}, {34, kCoolColor}, {35, kWarmColor}, {49, kWarmColor}, {50, kHotColor}};
  for (auto [c, rgb] : bands) EXPECT_EQ(temperatureLabelColor(c), rgb) << c;
  // The label colour must agree with bandHeat passed through heatColor for every temperature from
  // 0 to 99.
  for (int c = 0; c < 100; ++c) EXPECT_EQ(temperatureLabelColor(c), heatColor(bandHeat(c))) << c;
  // An all-zero sector holds no entries. Only the header row and the four heading lines of the
  // report remain.
  const AttributeTable none = decodeAttributes(std::vector<std::uint8_t>(512, 0), {});
  EXPECT_FALSE(none.temperature);
  EXPECT_FALSE(temperatureLabel(none));
  EXPECT_EQ(attributeRows(none).size(), 1u);
  EXPECT_EQ(attributeReportLines(none, 0).size(), 4u);
}

}  // namespace
}  // namespace korvane::decode
