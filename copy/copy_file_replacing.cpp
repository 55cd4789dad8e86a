// One host copy onto `<target directory>\<name>`, replacing what stands there.
#include <cstring>

#include "copy/copy_engine.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

namespace {
// Status given when memory for the target path cannot be had.
constexpr HostStatus kNoMemoryForPath = 1;
}  // namespace

HostStatus CopyFileReplacing(Host& host, const char* source, const char* targetDirectory,
                             const char* name) {
  const std::size_t targetSize = std::strlen(targetDirectory) + std::strlen(name) + 2;
  ShellBlock target(host, targetSize);
  if (!target) return kNoMemoryForPath;
  JoinPath(host, target.chars(), targetDirectory, name, targetSize);  // sized to fit
  // A protected target must not stand in the way; a missing one is no obstacle.
  ClearProtection(host, target.chars());
  return host.HostCopy(source, target.chars(), kCopyReplace | kCopyFailIfEasLost);
}

}  // namespace vyr
