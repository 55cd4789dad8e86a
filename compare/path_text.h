// VYR paths as the inspector builds and measures them: character by character in the host's
// code page, so that the second byte of a double-byte character is never taken for a `\`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fsutil/fsutil.h"
#include "host/host.h"

namespace vyr::compare {

// `directory`, a separator unless its last character is `\` or `:`, and `name`.
inline std::string JoinName(Host& host, const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || NeedsPathSeparator(host, path.c_str())) path += '\\';
  path += name;
  return path;
}

// The characters of `text`, a double-byte character counting once: what the 259-character
// limit of a path counts.
inline std::size_t CountChars(Host& host, const std::string& text) {
  std::size_t chars = 0;
  for (const char* p = text.c_str(); *p != '\0'; p = host.ShellNextChar(p)) ++chars;
  return chars;
}

}  // namespace vyr::compare
