#include "store/new_file.h"

#include "fsutil/fsutil.h"

namespace vyr {

std::uint32_t CreateFileWhole(Host& host, const char* path, const char* temporaryPath,
                              const void* bytes, std::uint32_t size) {
  if (PathExists(host, path) != 0) return 0;
  if (DeleteFileForced(host, temporaryPath) == 0) return 0;

  FileHandle handle = 0;
  std::uint32_t action = 0;
  if (host.HostOpen(temporaryPath, kCreateIfNew, kAccessReadWrite | kDenyNone, &handle, &action) !=
      status::kOk)
    return 0;
  const bool complete = WriteAll(host, handle, bytes, size);
  // The data is on stable storage only once the close succeeded.
  const bool closed = host.HostClose(handle) == status::kOk;
  if (!complete || !closed) {
    DeleteFileForced(host, temporaryPath);
    return 0;
  }
  SetReadOnly(host, temporaryPath);
  // A move never replaces: a file that appeared under `path` meanwhile is kept.
  if (host.HostMove(temporaryPath, path) != status::kOk) {
    DeleteFileForced(host, temporaryPath);
    return 0;
  }
  return 1;
}

}  // namespace vyr
