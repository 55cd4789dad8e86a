// Phase 2 of the run: the original archive (catalogue id 0, directory 0X) from the key files,
// CONFIG.SYS and the desktop tree.
#include <cstdio>
#include <cstring>

#include "copy/copy_engine.h"
#include "driver/archive_swap.h"
#include "driver/run.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "store/catalogue.h"
#include "store/key_file_list.h"
#include "store/key_snapshot.h"
#include "store/layout.h"
#include "store/recovery_menu.h"
#include "store/text_field.h"

namespace vyr {
namespace {

constexpr const char* kLabel = "Originally installed Archive";
constexpr char kOriginalTag = 'X';
constexpr std::uint32_t kOriginalId = 0;
constexpr std::size_t kDesktopBufferSize = 260;
// The record's desktopPath holds 255 characters and its terminator.
constexpr std::size_t kMaxRecordedDesktopChars = sizeof(ArchiveRecord::desktopPath) - 1;

// Gives the key-file list's strings back when the run's phase 2 ends, on every path.
class KeyFileListHolder {
 public:
  explicit KeyFileListHolder(Host& host) : host_(host) {}
  ~KeyFileListHolder() { ReleaseKeyFileList(host_, &list); }
  KeyFileListHolder(const KeyFileListHolder&) = delete;
  KeyFileListHolder& operator=(const KeyFileListHolder&) = delete;

  KeyFileList list;

 private:
  Host& host_;
};

// CONFIG.SYS to CONFIG.X, made read-only, then the desktop tree, both into the working
// archive directory: CONFIG.X moves to `<boot>\VYR\BOOT` when the new archive takes its place.
bool CopyConfigAndDesktop(Host& host, const char* bootDrive, const char* storeDirectory,
                          const char* desktopPath, const ArchivePaths& paths) {
  char source[kPathBufferSize];
  char workingDirectory[kPathBufferSize];
  if (!ConcatPath(source, bootDrive, "\\CONFIG.SYS") ||
      !ConcatPath(workingDirectory, paths.working, "\\")) {
    return false;
  }
  if (CopyEntry(host, source, workingDirectory, layout::kConfigCopy, nullptr, 1) == 0) {
    return false;
  }
  SetReadOnly(host, paths.workingConfig);
  return CopyDesktopIntoArchive(host, desktopPath, storeDirectory, layout::kWorkingArchive) != 0;
}

// Whether the lists name `<boot>\CONFIG.SYS`, byte for byte, as the snapshot tells it.
bool ListsConfigSys(const KeyFileList& list, const char* bootDrive) {
  char configSys[kPathBufferSize];
  if (!ConcatPath(configSys, bootDrive, "\\CONFIG.SYS")) return false;
  const std::uint16_t count = list.count < kMaxKeyFiles ? list.count : kMaxKeyFiles;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (list.entries[i] != nullptr && std::strcmp(list.entries[i], configSys) == 0) return true;
  }
  return false;
}

// Whether `path` names an existing directory, whatever its attributes.
bool IsExistingDirectory(Host& host, const char* path) {
  std::uint32_t attributes = 0;
  return QueryAttributes(host, path, &attributes) != 0 && (attributes & kAttrDirectory) != 0;
}

// Whether the failed catalogue rewrite got as far as its temporary holding the new record
// alone: the catalogue gone, ARCHIVES.BAK complete, which the next rewrite puts in place. The
// new archive then stays, as the record that will stand describes it.
bool CatalogueRewriteHalfDone(Host& host, const char* storeDirectory) {
  char catalogue[kPathBufferSize];
  char temporary[kPathBufferSize];
  if (!JoinPath(host, catalogue, storeDirectory, layout::kCatalogue) ||
      !JoinPath(host, temporary, storeDirectory, layout::kCatalogueTemporary)) {
    return false;
  }
  return PathExists(host, catalogue) == 0 && FileExists(host, temporary) != 0;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char FoldedAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Skips a drive part `X:` and gives its letter, upper case (0 when there is none).
char SkipDrive(const char** path) {
  const char* p = *path;
  if (p[0] == '\0' || p[1] != ':') return 0;
  *path = p + 2;
  return FoldedAscii(p[0]);
}

// Whether `desktopPath` is the directory `copyPath` (drive-qualified) or lies below it, by the
// text of both: ASCII letter case and the kind of separator do not count, nor do repeated
// separators, and a path without a drive counts as on that drive. Removing the earlier copy
// would remove such a desktop with it.
bool LiesInside(const char* desktopPath, const char* copyPath) {
  const char* desktop = desktopPath;
  const char* copy = copyPath;
  const char copyDrive = SkipDrive(&copy);
  const char desktopDrive = SkipDrive(&desktop);
  if (desktopDrive != 0 && desktopDrive != copyDrive) return false;
  for (;;) {
    while (IsSeparator(*desktop)) ++desktop;
    while (IsSeparator(*copy)) ++copy;
    if (*copy == '\0') return true;
    // One name of the copy's path against one of the desktop's.
    while (*copy != '\0' && !IsSeparator(*copy)) {
      if (FoldedAscii(*desktop) != FoldedAscii(*copy)) return false;
      ++desktop;
      ++copy;
    }
    if (*desktop != '\0' && !IsSeparator(*desktop)) return false;
  }
}

// Whether `desktopPath` lies in one of the archive's own entries of `archive` (its desktop copy
// or a key directory's copy), which go with the earlier archive; a folder of its own in the
// archive directory stays there and may hold a desktop.
bool LiesInArchiveEntry(const char* desktopPath, const char* archive) {
  if (!LiesInside(desktopPath, archive)) return false;
  // The first name below the archive directory: the desktop path's names are the archive's
  // path's names, one for one, and then that one.
  const char* rest = desktopPath;
  SkipDrive(&rest);
  const char* archiveRest = archive;
  SkipDrive(&archiveRest);
  std::size_t names = 0;
  for (const char* p = archiveRest; *p != '\0';) {
    while (IsSeparator(*p)) ++p;
    if (*p == '\0') break;
    ++names;
    while (*p != '\0' && !IsSeparator(*p)) ++p;
  }
  for (std::size_t i = 0; i < names; ++i) {
    while (IsSeparator(*rest)) ++rest;
    while (*rest != '\0' && !IsSeparator(*rest)) ++rest;
  }
  while (IsSeparator(*rest)) ++rest;
  if (*rest == '\0') return true;  // the archive directory itself
  char first[kPathBufferSize];
  std::size_t length = 0;
  while (rest[length] != '\0' && !IsSeparator(rest[length]) && length + 1 < sizeof first) {
    first[length] = rest[length];
    ++length;
  }
  first[length] = '\0';
  return IsArchiveOwnFolder(first);
}

ArchiveRecord BuildOriginalRecord(Host& host, const char* desktopPath) {
  ArchiveRecord record;
  record.archiveId = kOriginalId;
  record.tag = static_cast<std::uint8_t>(kOriginalTag);
  host.HostQueryDateTime(&record.created);
  CopyTextField(record.label, kLabel);
  CopyTextField(record.directoryName, layout::kOriginalArchive);
  CopyTextField(record.desktopPath, desktopPath);  // its length was checked before anything ran
  return record;
}

}  // namespace

void QueryDesktopPath(Host& host, const char* bootDrive, char* buffer, std::uint32_t size) {
  if (host.ShellQueryDesktopPath(buffer, size) != 0) return;
  if (!ConcatPath(buffer, bootDrive, "\\DESKTOP", size)) buffer[0] = '\0';
}

std::uint32_t CopyDesktopIntoArchive(Host& host, const char* desktopPath,
                                     const char* storeDirectory, const char* archiveName) {
  const std::size_t size = std::strlen(storeDirectory) + std::strlen(archiveName) + 2;
  ShellBlock target(host, size);
  if (!target || !JoinPath(host, target.chars(), storeDirectory, archiveName, size)) return 0;
  // The top directory is always named DESKTOP: restore 0 keeps a long name recorded on the
  // desktop directory itself (on an 8.3 volume) from naming the copy. The entries inside still
  // get their recorded long names back.
  return CopyEntry(host, desktopPath, target.chars(), layout::kDesktopCopy, nullptr, 0) != 0 ? 1
                                                                                             : 0;
}

std::uint32_t CreateOriginalArchive(Host& host, const MessageSource& messages,
                                    const char* bootDrive) {
  char storeDirectory[kPathBufferSize];
  if (!layout::StorePath(storeDirectory, bootDrive)) return 0;
  if (CreatePath(host, storeDirectory) == 0) return 0;

  char desktopPath[kDesktopBufferSize];
  QueryDesktopPath(host, bootDrive, desktopPath, kDesktopBufferSize);
  // A desktop path of 256 to 259 characters does not fit the record, and a shortened one would
  // name another directory. The run is refused here, before the earlier archive's files are
  // deleted, so a run that cannot record the desktop leaves the previous archive whole.
  if (std::strlen(desktopPath) > kMaxRecordedDesktopChars) return 0;
  // A desktop that lies in the earlier archive or in the working directory (a desktop put back
  // from the archive) is refused before anything changes: the swap and the removal of the
  // earlier archive would take it.
  ArchivePaths paths;
  if (!FillArchivePaths(bootDrive, &paths) || LiesInArchiveEntry(desktopPath, paths.archive) ||
      LiesInside(desktopPath, paths.working)) {
    return 0;
  }

  KeyFileListHolder keyFiles(host);
  ReadKeyFileLists(host, bootDrive, &keyFiles.list);
  // A desktop that is to be copied must be there to copy: a missing or mistyped one is refused
  // before anything changes, and the earlier archive stays as it is.
  const bool configSysListed = ListsConfigSys(keyFiles.list, bootDrive);
  if (configSysListed && !IsExistingDirectory(host, desktopPath)) {
    char note[kDesktopBufferSize + 96];
    std::snprintf(note, sizeof note,
                  "the desktop %s is not an existing directory: nothing is archived, and the "
                  "earlier archive stays",
                  desktopPath);
    host.HostTraceNote(note);
    return 0;
  }

  // What a cut run left is ended first; the new archive is then made from nothing in the
  // working directory, beside the earlier one, which nothing below changes until the swap.
  if (!ClearCutRun(host, paths)) return 0;
  // A file whose copy in the earlier archive is unchanged is linked from there, not copied: a
  // second run then needs room only for what changed. Linking is only a way of copying, so a
  // host that cannot link copies, and the run goes on.
  host.HostSetLinkBase(paths.working, paths.archive);
  std::uint32_t snapshotSawConfigSys = 0;
  bool made = SnapshotKeyFiles(host, bootDrive, storeDirectory, layout::kWorkingArchive,
                               keyFiles.list.count, keyFiles.list, &snapshotSawConfigSys,
                               layout::kOriginalArchive) != 0;
  if (made && configSysListed) {
    made = CopyConfigAndDesktop(host, bootDrive, storeDirectory, desktopPath, paths);
  }
  host.HostSetLinkBase(nullptr, nullptr);
  SwapDone swap;
  if (!made || !SwapInNewArchive(host, paths, configSysListed, &swap)) {
    RemoveTree(host, paths.working);
    return 0;
  }

  const ArchiveRecord record = BuildOriginalRecord(host, desktopPath);
  const ArchiveRecordBytes bytes = EncodeArchiveRecord(record);
  if (RewriteCatalogue(host, storeDirectory, kOriginalId, 1, bytes.data()) == 0) {
    if (!CatalogueRewriteHalfDone(host, storeDirectory)) UndoSwap(host, paths, swap);
    return 0;
  }
  DropEarlierArchive(host, paths);
  WriteRecoveryMenuLine(host, messages, bootDrive, 1, record);
  return 1;
}

}  // namespace vyr
