#include "driver/archive_swap.h"

#include <cstring>
#include <new>

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "store/layout.h"

namespace vyr {
namespace {

// Every directory, protected ones included.
constexpr std::uint32_t kEveryDirectory =
    kMustHaveDirectory | kAttrDirectory | kAttrProtection | kAttrArchived;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsArchiveOwnFolder(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
  if (Host::ShellCompareNoCase(name, layout::kDesktopCopy) == 0) return true;
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > 4) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

namespace {

// Moves every folder of `from` that is not one of the archive's own entries into `to`, where
// its name is free. Folders that cannot be moved stay.
void CarryForeignFolders(Host& host, const char* from, const char* to) {
  ShellBlock block(host, 3 * kPathBufferSize + kFindEntryBufferSize);
  if (!block) return;
  char* pattern = block.chars();
  char* source = pattern + kPathBufferSize;
  char* target = source + kPathBufferSize;
  FindEntry* entry = new (block.chars() + 3 * kPathBufferSize) FindEntry{};
  if (!JoinPath(host, pattern, from, "*.*")) return;
  SearchHandle search = 0;
  if (host.HostFindFirst(pattern, kEveryDirectory, &search, entry) != status::kOk) return;
  do {
    if (IsArchiveOwnFolder(entry->name)) continue;
    if (!JoinPath(host, source, from, entry->name) || !JoinPath(host, target, to, entry->name)) {
      continue;
    }
    if (PathIsFree(host, target) != 0) host.HostMove(source, target);
  } while (host.HostFindNext(search, entry) == status::kOk);
  host.HostFindClose(search);
}

// Moves `from` to `to`, replacing a file there whatever its protection.
bool MoveReplacing(Host& host, const char* from, const char* to) {
  if (DeleteFileForced(host, to) == 0) return false;
  return host.HostMove(from, to) == status::kOk;
}

}  // namespace

bool FillArchivePaths(const char* bootDrive, ArchivePaths* paths) {
  return layout::ArchivePath(paths->archive, bootDrive, layout::kOriginalArchive) &&
         layout::ArchivePath(paths->working, bootDrive, layout::kWorkingArchive) &&
         layout::ArchivePath(paths->workingConfig, bootDrive, layout::kWorkingArchive,
                             layout::kConfigCopy) &&
         layout::ArchivePath(paths->pendingConfig, bootDrive, layout::kOriginalArchive,
                             layout::kConfigCopy) &&
         layout::BootPath(paths->liveConfig, bootDrive, layout::kConfigCopy);
}

bool ClearCutRun(Host& host, const ArchivePaths& paths) {
  // A run cut after its swap: the archive that stands is the new one, and its CONFIG.X goes
  // where it belongs.
  if (FileExists(host, paths.pendingConfig) != 0) {
    MoveReplacing(host, paths.pendingConfig, paths.liveConfig);
  }
  if (PathExists(host, paths.working) == 0) return true;
  // A working directory left before the swap holds only the archive's own entries; one left
  // after it is the earlier archive, whose foreign folders stay with the archive directory.
  if (PathExists(host, paths.archive) != 0) {
    CarryForeignFolders(host, paths.working, paths.archive);
  }
  // What stays holds only entries that no drive shows; the new archive is made around them, as
  // a copy merges into a directory.
  return RemoveTree(host, paths.working) != 0;
}

bool SwapInNewArchive(Host& host, const ArchivePaths& paths, bool withConfig, SwapDone* done) {
  *done = SwapDone{};
  done->hadEarlier = PathExists(host, paths.archive) != 0;
  const HostStatus swapped = done->hadEarlier ? host.HostExchange(paths.working, paths.archive)
                                              : host.HostMove(paths.working, paths.archive);
  if (swapped != status::kOk) return false;
  done->swapped = true;
  if (!withConfig) return true;
  // On a first run the earlier CONFIG.X (of no archive) is kept in a working directory of its
  // own until the new archive is recorded.
  if (!done->hadEarlier && FileExists(host, paths.liveConfig) != 0 &&
      host.HostCreateDir(paths.working) != status::kOk) {
    UndoSwap(host, paths, *done);
    return false;
  }
  if (FileExists(host, paths.liveConfig) != 0) {
    if (host.HostMove(paths.liveConfig, paths.workingConfig) != status::kOk) {
      UndoSwap(host, paths, *done);
      return false;
    }
    done->keptEarlierConfig = true;
  }
  if (host.HostMove(paths.pendingConfig, paths.liveConfig) != status::kOk) {
    UndoSwap(host, paths, *done);
    return false;
  }
  done->placedConfig = true;
  return true;
}

void UndoSwap(Host& host, const ArchivePaths& paths, const SwapDone& done) {
  if (!done.swapped) return;
  if (done.placedConfig && host.HostMove(paths.liveConfig, paths.pendingConfig) != status::kOk) {
    return;
  }
  if (done.keptEarlierConfig &&
      host.HostMove(paths.workingConfig, paths.liveConfig) != status::kOk) {
    return;
  }
  if (done.hadEarlier) {
    if (host.HostExchange(paths.working, paths.archive) != status::kOk) return;
  } else {
    // The working directory that held the earlier CONFIG.X is empty again.
    const HostStatus emptied = host.HostDeleteDir(paths.working);
    if (emptied != status::kOk && emptied != status::kFileNotFound) return;
    if (host.HostMove(paths.archive, paths.working) != status::kOk) return;
  }
  RemoveTree(host, paths.working);
}

void DropEarlierArchive(Host& host, const ArchivePaths& paths) {
  CarryForeignFolders(host, paths.working, paths.archive);
  RemoveTree(host, paths.working);
}

}  // namespace vyr
