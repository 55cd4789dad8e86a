// Reading and changing a path's attribute word. Every change writes back the FileStatus as it
// was read with only the word changed, so dates and times stay as they were.
#include "fsutil/fsutil.h"

namespace vyr {
namespace {

std::uint32_t WriteAttributes(Host& host, const char* path, FileStatus status,
                              std::uint32_t attributes) {
  status.attributes = attributes;
  return host.HostSetPathInfo(path, status) == status::kOk ? 1 : 0;
}

}  // namespace

std::uint32_t SetReadOnly(Host& host, const char* path) {
  FileStatus status;
  if (host.HostQueryPathInfo(path, &status) != status::kOk) return 0;
  if ((status.attributes & kAttrReadOnly) != 0) return 1;
  return WriteAttributes(host, path, status, status.attributes | kAttrReadOnly);
}

std::uint32_t ClearProtection(Host& host, const char* path) {
  FileStatus status;
  if (host.HostQueryPathInfo(path, &status) != status::kOk) return 0;
  if ((status.attributes & kAttrProtection) == 0) return 1;
  return WriteAttributes(host, path, status, status.attributes & ~kAttrProtection);
}

std::uint32_t SetOnlyReadOnly(Host& host, const char* path) {
  FileStatus status;
  if (host.HostQueryPathInfo(path, &status) != status::kOk) return 0;
  return WriteAttributes(host, path, status, kAttrReadOnly);
}

std::uint32_t QueryAttributes(Host& host, const char* path, std::uint32_t* attributes) {
  FileStatus status;
  if (host.HostQueryPathInfo(path, &status) != status::kOk) return 0;
  *attributes = status.attributes;
  return 1;
}

}  // namespace vyr
