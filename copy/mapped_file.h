// The file and directory steps of a mapped copy, shared by CopyEntry and the walk of
// CopyDirectoryContents. Inside a walk they are handed the names the copy has given in the
// target directory so far (`given`), so that no entry takes a name an earlier one stands under;
// a top-level copy of one entry passes null.
#pragma once

#include <cstdint>

#include "copy/copy_volume_info.h"
#include "copy/given_names.h"
#include "host/host.h"

namespace vyr::copying {

enum class FileCopyOutcome {
  kCopied,
  kPassedOver,  // the file could not be copied; the walk goes on without it
  kNoMemory,    // the given names could not be kept: the copy fails
};

// Copies the file `source` into `targetDirectory` as `name` in a mapped copy (`volumes` has
// differentDrive and namingDiffers set). Long to short: under `name` when the target takes it,
// else under its 8.3 form with `name` recorded; short to long: under the recorded long name
// when it is one plain name, else under `name`. When that name was given already, under the
// first name of the numbered sequence of the 8.3 form that was not, with `name` recorded on a
// long-to-short copy.
FileCopyOutcome CopyMappedFile(Host& host, const char* source, const char* targetDirectory,
                               const char* name, const CopyVolumeInfo& volumes, GivenNames* given);

// CreateTargetDirectory within a walk: a directory never merges into an entry that `given`
// holds. Long to short, such a directory is created under a numbered 8.3 form of `name` with
// `name` recorded; short to long, under its 8.3 `name`, numbered when that was given too. The
// name it stands under is added to `given`; when memory for it is short the result is 0.
std::uint32_t CreateMappedDirectory(Host& host, const char* sourceDirectory,
                                    const char* targetParent, const char* name,
                                    const CopyVolumeInfo& volumes, char* nameBuffer,
                                    std::uint32_t restore, GivenNames* given);

}  // namespace vyr::copying
