// What one copy between two volumes needs to know of them.
#pragma once

#include <cstdint>

namespace vyr {

// Four truth values (0 or 1), filled once per top-level copy and handed down unchanged.
struct CopyVolumeInfo {
  std::uint32_t differentDrive = 0;   // first bytes of source and target paths differ
  std::uint32_t namingDiffers = 0;    // sourceLongNames != targetLongNames
  std::uint32_t sourceLongNames = 0;  // the source volume takes long names
  std::uint32_t targetLongNames = 0;  // the target volume takes long names
};

}  // namespace vyr
