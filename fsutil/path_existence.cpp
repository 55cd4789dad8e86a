// Existence tests as one-entry directory searches on the path itself.
#include "fsutil/fsutil.h"

namespace vyr {
namespace {

constexpr std::uint32_t kAnyEntryMask =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchived;

// 1 when a search for `path` with `mask` finds an entry. The one entry lives on the stack: a
// memory shortage must never make an existing path look absent (callers take "absent" as leave
// to create or replace).
std::uint32_t FindsEntry(Host& host, const char* path, std::uint32_t mask) {
  FindEntry entry;
  SearchHandle handle = 0;
  if (host.HostFindFirst(path, mask, &handle, &entry) != status::kOk) return 0;
  host.HostFindClose(handle);
  return 1;
}

}  // namespace

std::uint32_t IsDirectory(Host& host, const char* path) {
  // Without the hidden and system bits in the mask, such a directory is not found.
  return FindsEntry(host, path, kMustHaveDirectory | kAttrDirectory);
}

std::uint32_t PathExists(Host& host, const char* path) {
  return FindsEntry(host, path, kAnyEntryMask);
}

std::uint32_t FileExists(Host& host, const char* path) {
  // Without the directory bit in the mask, a directory is not found.
  return FindsEntry(host, path, kAttrProtection | kAttrArchived);
}

std::uint32_t PathIsFree(Host& host, const char* path) {
  FindEntry entry;
  SearchHandle handle = 0;
  const HostStatus result = host.HostFindFirst(path, kAnyEntryMask, &handle, &entry);
  if (result == status::kOk) host.HostFindClose(handle);
  return result == status::kFileNotFound || result == status::kPathNotFound ||
                 result == status::kNoMoreFiles
             ? 1
             : 0;
}

}  // namespace vyr
