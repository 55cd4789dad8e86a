// Creating every missing directory of a path by walking it from the drive's root.
#include <cstring>

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"

namespace vyr {
namespace {

// Each of the three path buffers (the saved current directory, the prefix walked so far and the
// working copy handed to the host) holds a path and a leading `\`.
constexpr std::uint32_t kBufferBytes = kPathBufferSize + 1;

bool IsDriveRooted(const char* path) {
  const auto letter = static_cast<unsigned char>(path[0]);
  return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':' &&
         path[2] == '\\';
}

// The next `\` at or behind `text` that is a separator of its own (never the second byte of a
// double-byte character), or null.
const char* NextSeparator(Host& host, const char* text) {
  while (*text != '\0') {
    if (*text == '\\') return text;
    text = host.ShellNextChar(text);
  }
  return nullptr;
}

}  // namespace

std::uint32_t CreatePath(Host& host, const char* path) {
  // Only a drive-qualified path from its root is walked: a relative one would be resolved
  // against a current directory that the walk itself moves. Paths over the limit name nothing.
  if (!IsDriveRooted(path) || std::strlen(path) > kMaxPathChars) return 0;

  // The buffers live on the stack: the store preparation relies on this walk to create the boot
  // directory, and a shortage of memory elsewhere in the run must not leave it missing.
  char saved[kBufferBytes];
  char prefixBuffer[kBufferBytes];
  char working[kBufferBytes];

  std::uint32_t drive = 0;
  if (host.HostQueryCurrentDisk(&drive) != status::kOk) return 0;
  saved[0] = '\\';
  std::uint32_t length = static_cast<std::uint32_t>(kMaxPathChars);
  if (host.HostQueryCurrentDir(drive, saved + 1, &length) != status::kOk) return 0;

  std::uint32_t result = 1;
  if (host.HostSetCurrentDir(path) != status::kOk) {
    // The prefix starts as the drive part; the rest begins at the root's separator. It never
    // grows past the path itself.
    PathBuilder prefix(prefixBuffer, kBufferBytes);
    prefix.Append(path, 2);
    const char* rest = path + 2;
    for (bool last = false; !last && result == 1;) {
      const char* separator = NextSeparator(host, rest);
      const std::size_t take =
          separator != nullptr ? static_cast<std::size_t>(separator - rest) + 1 : std::strlen(rest);
      last = separator == nullptr;
      // A path ending in `\` leaves an empty last pass: that directory was handled already.
      if (last && take == 0) break;
      prefix.Append(rest, take);
      rest += take;

      const std::size_t prefixLength = prefix.length();
      std::memcpy(working, prefix.c_str(), prefixLength + 1);
      // Only a separator found by the walk is cut, and never that of a drive root (`C:\`).
      if (separator != nullptr && prefixLength > 3) working[prefixLength - 1] = '\0';

      const HostStatus entered = host.HostSetCurrentDir(working);
      if (entered == status::kPathNotFound) {
        // A directory just created is not entered.
        if (host.HostCreateDir(working) != status::kOk) result = 0;
      } else if (entered != status::kOk) {
        result = 0;
      }
    }
  }
  host.HostSetCurrentDir(saved);
  return result;
}

}  // namespace vyr
