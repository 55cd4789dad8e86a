// Existence tests as one-entry directory searches on the path itself.
#include "fsutil/fsutil.h"

namespace vyr {
namespace {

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
  return FindsEntry(host, path,
                    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchived);
}

}  // namespace vyr
