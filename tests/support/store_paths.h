// The Linux paths of the store's parts below the Linux root of a boot drive, named from
// store/layout.h, for tests that read what a run left.
#pragma once

#include <string>
#include <string_view>

#include "store/layout.h"

namespace vyr::testing {

// The layout's VYR directory (`\VYR\ARCHIVES`) as a Linux path below `root`.
inline std::string LinuxBelow(const std::string& root, std::string_view vyrDirectory,
                              std::string_view name) {
  std::string path = root;
  for (const char c : vyrDirectory) path += c == '\\' ? '/' : c;
  if (!name.empty()) path += "/" + std::string(name);
  return path;
}

// <root>/VYR/ARCHIVES[/name]
inline std::string StoreFile(const std::string& root, std::string_view name = {}) {
  return LinuxBelow(root, layout::kStoreDirectory, name);
}
// <root>/VYR/BOOT[/name]
inline std::string BootFile(const std::string& root, std::string_view name = {}) {
  return LinuxBelow(root, layout::kBootDirectory, name);
}
// <root>/VYR/ARCHIVES/0X[/name]: the original archive's directory.
inline std::string OriginalArchiveFile(const std::string& root, std::string_view name = {}) {
  const std::string archive = StoreFile(root, layout::kOriginalArchive);
  return name.empty() ? archive : archive + "/" + std::string(name);
}

}  // namespace vyr::testing
