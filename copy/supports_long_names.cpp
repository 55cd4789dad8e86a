// Probing a volume for long names: can a 19-letter name be created there?
#include <algorithm>
#include <cstring>

#include "copy/copy_engine.h"
#include "copy/name_scan.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

using copying::FindLastCharacter;

namespace {
constexpr char kProbeName[] = "ZYXWVUTSRQPONMLKJIH";
constexpr std::size_t kProbeNameLength = sizeof(kProbeName) - 1;
// Longest directory part, separator included, that keeps the probe path within the limit.
constexpr std::size_t kMaxProbeDirectory = kMaxPathChars - kProbeNameLength;

// Length of the part of `path` to probe in: the whole of it when it is a directory, else up to
// and including its last `\`, else its last `:`; 0 when it has neither.
std::size_t ProbeDirectoryLength(Host& host, const char* path) {
  if (IsDirectory(host, path) != 0) return std::strlen(path);
  const char* cut = FindLastCharacter(host, path, '\\');
  if (cut == nullptr) cut = FindLastCharacter(host, path, ':');
  return cut != nullptr ? static_cast<std::size_t>(cut - path) + 1 : 0;
}

// Builds the probe path in `buffer` (`capacity` bytes): the directory path[0, length), a
// separator by AddPathSeparator, the probe name. False when it would pass the path limit.
bool BuildProbePath(Host& host, const char* path, std::size_t length, char* buffer,
                    std::size_t capacity) {
  PathBuilder probe(buffer, std::min(capacity, kPathBufferSize));
  probe.Append(path, length);
  probe.AddSeparator(host);
  return probe.Append(kProbeName);
}

// Length of the deepest directory above path[0, length), up to and including a `\`, whose
// probe path fits the limit. Every directory on the way lies on the same volume. 0 when none
// fits.
std::size_t DeepestFittingDirectory(Host& host, const char* path, std::size_t length) {
  std::size_t fit = 0;
  for (const char* p = path; *p != '\0' && static_cast<std::size_t>(p - path) < length;
       p = host.ShellNextChar(p)) {
    const auto through = static_cast<std::size_t>(p - path) + 1;
    if (*p == '\\' && through <= kMaxProbeDirectory) fit = through;
  }
  return fit;
}
}  // namespace

std::uint32_t SupportsLongNames(Host& host, const char* path) {
  std::size_t length = ProbeDirectoryLength(host, path);
  if (length == 0) return 0;

  const std::size_t size = length + 1 + kProbeNameLength + 1;
  ShellBlock probe(host, size);
  if (!probe) return 0;
  if (!BuildProbePath(host, path, length, probe.chars(), size)) {
    // A directory too deep for the probe path: probe the deepest one above it that has room.
    length = DeepestFittingDirectory(host, path, length);
    if (length == 0 || !BuildProbePath(host, path, length, probe.chars(), size)) return 0;
  }

  FileHandle handle = 0;
  std::uint32_t action = 0;
  if (host.HostOpen(probe.chars(), kOpenIfExists | kCreateIfNew, kAccessReadOnly | kDenyReadWrite,
                    &handle, &action) != 0) {
    return 0;
  }
  host.HostClose(handle);
  // A file of that name that stood there before is not ours to delete.
  if (action == kActionCreated) host.HostDelete(probe.chars());
  return 1;
}

}  // namespace vyr
