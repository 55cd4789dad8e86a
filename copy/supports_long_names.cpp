// Probing a volume for long names: can a 19-letter name be created there?
#include <cstring>

#include "copy/copy_engine.h"
#include "copy/name_scan.h"
#include "fsutil/fsutil.h"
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

// Length of the deepest directory of path[0, length) whose probe path fits the limit: the
// directory itself when it does, else the part up to the last `\` that leaves room. Every
// directory on the way lies on the same volume. 0 when none fits.
std::size_t FittingDirectoryLength(Host& host, const char* path, std::size_t length) {
  // A part shorter than the path ends in the character `\` or `:` and takes no separator.
  const bool needsSeparator = path[length] == '\0' && NeedsPathSeparator(host, path);
  if (length + (needsSeparator ? 1 : 0) <= kMaxProbeDirectory) return length;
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
  // A directory too deep for the probe path: probe the deepest one above it that has room.
  length = FittingDirectoryLength(host, path, length);
  if (length == 0) return 0;

  ShellBlock probe(host, length + 1 + kProbeNameLength + 1);
  if (!probe) return 0;
  std::memcpy(probe.chars(), path, length);
  probe.chars()[length] = '\0';
  AddPathSeparator(host, probe.chars());
  std::strcat(probe.chars(), kProbeName);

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
