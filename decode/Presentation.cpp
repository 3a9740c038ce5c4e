#include "Presentation.h"

#include "Format.h"

namespace korvane::decode {

std::vector<LabelSpec> drivePageLabels(const std::string& model, double sizeGb,
                                       const std::string& details) {
  return {
      LabelSpec{8, kInfoLabelLeft, model, kNavy, true, 10},
      LabelSpec{48, kInfoLabelLeft, format("\rDisc size %f GB", {sizeGb}), kBlack, true, 0},
      LabelSpec{78, kInfoLabelLeft, details, kBlack, false, 0},
  };
}

}  // namespace korvane::decode
