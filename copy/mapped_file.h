// The file step of a mapped copy, shared by CopyEntry and the walk of CopyDirectoryContents.
#pragma once

#include <cstdint>

#include "copy/copy_volume_info.h"
#include "host/host.h"

namespace vyr::copying {

// Copies the file `source` into `targetDirectory` as `name` in a mapped copy (`volumes` has
// differentDrive and namingDiffers set): long to short under `name` when the target takes it,
// else under its 8.3 form with `name` recorded; short to long under the recorded long name when
// it is one plain name, else under `name`. 1 on success.
std::uint32_t CopyMappedFile(Host& host, const char* source, const char* targetDirectory,
                             const char* name, const CopyVolumeInfo& volumes);

}  // namespace vyr::copying
