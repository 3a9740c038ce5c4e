#include "Presentation.h"

#include "Format.h"

namespace korvane::decode {

std::vector<PlacedLabel> drivePageLabels(const std::string& model, double sizeGb,
                                         const std::string& details) {
  return {
      PlacedLabel{8, kInfoLabelLeft, model, kNavy, true, 10},
      PlacedLabel{48, kInfoLabelLeft, format("\rDisc size %f GB", {sizeGb}), kBlack, true, 0},
      PlacedLabel{78, kInfoLabelLeft, details, kBlack, false, 0},
  };
}

Rgb heatColor(Heat heat) {
  switch (heat) {
    case Heat::Cool:
      return kCoolColor;
    case Heat::Warm:
      return kWarmColor;
    case Heat::Hot:
      return kHotColor;
  }
  return kCoolColor;
}

Heat bandHeat(int celsius) {
  if (celsius < 35) return Heat::Cool;
  return celsius < 50 ? Heat::Warm : Heat::Hot;
}

}  // namespace korvane::decode
