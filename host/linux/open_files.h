// The files this host has open, by handle, and the sharing modes between them: an open is
// refused (32) when its access is denied by another open of the same file, or when it denies
// an access another open already has.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

struct OpenFile {
  UniqueFd fd;
  dev_t dev = 0;
  ino_t ino = 0;
  bool reads = false;
  bool writes = false;
  std::uint32_t sharing = kDenyNone;
  bool changed = false;   // created, replaced or written: flushed at close
  bool archived = false;  // the archived bit is known to be set
  // The count of changes of the file's drive (Drive::changes), for a file open for writing:
  // each write and the close count one.
  std::uint64_t* driveChanges = nullptr;
};

class OpenFiles {
 public:
  // Whether a new open of the file (dev, ino) with this access and sharing is allowed.
  bool SharingAllows(dev_t dev, ino_t ino, bool reads, bool writes, std::uint32_t sharing) const;
  FileHandle Add(OpenFile file);
  // Null for a handle that is not open.
  OpenFile* Find(FileHandle handle);
  void Remove(FileHandle handle);

 private:
  std::map<FileHandle, OpenFile> files_;
  FileHandle next_ = 1;
};

}  // namespace vyr::linuxhost
