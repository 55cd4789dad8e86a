/*
 * Keeps a table of open files by handle and checks a proposed open against the entries for the
 * same file.
 */
#include "host/linux/open_files.h"

#include <utility>

namespace vyr::linuxhost {
namespace {

bool DeniesRead(std::uint32_t sharing) {
  return sharing == kDenyRead || sharing == kDenyReadWrite;
}
bool DeniesWrite(std::uint32_t sharing) {
  return sharing == kDenyWrite || sharing == kDenyReadWrite;
}

}  // namespace

bool OpenFiles::SharingAllows(dev_t dev, ino_t ino, bool reads, bool writes,
                              std::uint32_t sharing) const {
  for (const auto& [handle, f] : files_) {
    if (f.dev != dev || f.ino != ino) continue;
    // Conflicts count both ways: an earlier kDenyRead refuses a new reader, and an earlier reader
    // refuses a new kDenyRead.
    if ((reads && DeniesRead(f.sharing)) || (writes && DeniesWrite(f.sharing))) return false;
    if ((f.reads && DeniesRead(sharing)) || (f.writes && DeniesWrite(sharing))) return false;
  }
  return true;
}

// Skips zero and handles still in use, so a counter that wraps hands out no duplicate.
FileHandle OpenFiles::Add(OpenFile file) {
  while (next_ == 0 || files_.count(next_) != 0) ++next_;
  const FileHandle handle = next_++;
  files_.emplace(handle, std::move(file));
  return handle;
}

// The pointer holds until this handle is removed; adding others moves no map entry.
OpenFile* OpenFiles::Find(FileHandle handle) {
  const auto it = files_.find(handle);
  return it == files_.end() ? nullptr : &it->second;
}

void OpenFiles::Remove(FileHandle handle) {
  files_.erase(handle);
}

}  // namespace vyr::linuxhost
