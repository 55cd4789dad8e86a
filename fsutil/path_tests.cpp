// Existence tests as one-entry directory searches on the path itself.
#include <new>

#include "fsutil/fsutil.h"
#include "fsutil/shell_block.h"

namespace vyr {
namespace {

// 1 when a search for `path` with `mask` finds an entry. A memory shortage finds nothing.
std::uint32_t FindsEntry(Host& host, const char* path, std::uint32_t mask) {
  ShellBlock block(host, kFindEntryBufferSize);
  if (!block) return 0;
  FindEntry* entry = new (block.get()) FindEntry{};
  SearchHandle handle = 0;
  if (host.HostFindFirst(path, mask, &handle, entry) != status::kOk) return 0;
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
