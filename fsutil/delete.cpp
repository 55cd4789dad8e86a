// Deleting files whatever their protection: one file, or every file of one directory.
#include <new>

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

std::uint32_t DeleteFileForced(Host& host, const char* path) {
  const HostStatus first = host.HostDelete(path);
  if (first == status::kOk || first == status::kFileNotFound || first == status::kPathNotFound)
    return 1;
  if (first != status::kAccessDenied) return 0;
  if (ClearProtection(host, path) == 0) return 0;
  return host.HostDelete(path) == status::kOk ? 1 : 0;
}

void EmptyDirectory(Host& host, const char* directory) {
  ShellBlock pathBlock(host, kPathBufferSize + 1);
  if (!pathBlock) return;
  ShellBlock entryBlock(host, kFindEntryBufferSize);
  if (!entryBlock) return;
  FindEntry* entry = new (entryBlock.get()) FindEntry{};

  PathBuilder pattern(pathBlock.chars());
  pattern.Append(directory);
  pattern.AddSeparator(host);
  // A directory whose pattern would not fit a path holds nothing that could be named.
  if (!pattern.Append("*.*")) return;

  SearchHandle handle = 0;
  // Read-only, hidden, system and archived: every file, no directory.
  if (host.HostFindFirst(pattern.c_str(), kAttrProtection | kAttrArchived, &handle, entry) !=
      status::kOk)
    return;
  do {
    PathBuilder file(pathBlock.chars());
    file.Append(directory);
    file.AddSeparator(host);
    // A name that does not fit a path cannot be deleted through one; the search goes on.
    if (file.Append(entry->name)) DeleteFileForced(host, file.c_str());
  } while (host.HostFindNext(handle, entry) == status::kOk);
  host.HostFindClose(handle);
}

}  // namespace vyr
