// The walk of a mapped tree copy: every entry of one directory, depth first.
#include <cstring>
#include <new>

#include "copy/copy_engine.h"
#include "copy/long_names.h"
#include "copy/mapped_file.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

namespace {
constexpr std::size_t kWalkPathBufferSize = 261;
constexpr std::size_t kLongNameBufferSize = 261;
constexpr std::size_t kShortNameBufferSize = 13;
// Every entry: read-only, hidden, system, directory, archived.
constexpr std::uint32_t kEveryEntry =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchived;
constexpr char kEveryName[] = "*.*";

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Creates the copy of subdirectory `entryName` (of attribute word `word`) of `sourceDirectory`
// in `targetDirectory`, copies its contents into it and then gives it the source's word.
// `separator` is what joins the source directory to the name.
std::uint32_t CopySubdirectory(Host& host, const char* sourceDirectory, const char* separator,
                               const char* targetDirectory, const char* entryName,
                               std::uint32_t word, const CopyVolumeInfo& volumes,
                               copying::GivenNames& given, bool handOut) {
  const std::size_t nameBufferSize =
      volumes.targetLongNames ? kLongNameBufferSize : kShortNameBufferSize;
  const std::size_t sourceSize = std::strlen(sourceDirectory) + std::strlen(entryName) + 2;
  const std::size_t targetSize = std::strlen(targetDirectory) + nameBufferSize + 2;
  ShellBlock entrySource(host, sourceSize);
  ShellBlock entryTarget(host, targetSize);
  ShellBlock directoryName(host, nameBufferSize);
  if (!entrySource || !entryTarget || !directoryName) return 0;
  // Both blocks are sized to fit what they join.
  PathBuilder source(entrySource.chars(), sourceSize);
  source.Append(sourceDirectory);
  source.Append(separator);
  source.Append(entryName);
  bool created = false;
  if (copying::CreateMappedDirectory(host, source.c_str(), targetDirectory, entryName, volumes,
                                     directoryName.chars(), 1, &given, &created) == 0) {
    return 0;
  }
  JoinPath(host, entryTarget.chars(), targetDirectory, directoryName.chars(), targetSize);
  if (copying::WalkDirectory(host, source.c_str(), entryTarget.chars(), volumes, handOut) == 0)
    return 0;
  // A directory the copy merged into keeps its own word, as in a copy of one naming kind.
  if (created) copying::GiveDirectoryWord(host, entryTarget.chars(), word);
  return 1;
}

// Copies file `entryName` of `sourceDirectory`, building its path in `path` (261 bytes). A
// file that cannot be copied is passed over; so is one whose path would not fit the buffer, as
// the host could not reach it either. 0 only when the given names could not be kept.
std::uint32_t CopyFileEntry(Host& host, const char* sourceDirectory, const char* targetDirectory,
                            const char* entryName, const CopyVolumeInfo& volumes, char* path,
                            copying::GivenNames& given, bool handOut) {
  if (!JoinPath(host, path, sourceDirectory, entryName, kWalkPathBufferSize)) return 1;
  // The search has told a file already: asking the host again whether the path is a directory,
  // as CopyEntry would, could only say no.
  return copying::CopyMappedFile(host, path, targetDirectory, entryName, volumes, &given,
                                 handOut) == copying::FileCopyOutcome::kNoMemory
             ? 0
             : 1;
}
}  // namespace

bool copying::HandsOut(Host& host) {
  return host.HostQueryCopyThreads() > 1;
}

std::uint32_t copying::WaitForHandedOut(Host& host) {
  return host.HostCopyWait(nullptr, 0) == status::kNotEnoughMemory ? 0 : 1;
}

std::uint32_t CopyDirectoryContents(Host& host, const char* sourceDirectory,
                                    const char* targetDirectory, const CopyVolumeInfo& volumes) {
  const bool handOut = copying::HandsOut(host);
  const std::uint32_t result =
      copying::WalkDirectory(host, sourceDirectory, targetDirectory, volumes, handOut);
  // Every file handed out is whole and on disk before the copy returns.
  if (handOut && copying::WaitForHandedOut(host) == 0) return 0;
  return result;
}

std::uint32_t copying::WalkDirectory(Host& host, const char* sourceDirectory,
                                     const char* targetDirectory, const CopyVolumeInfo& volumes,
                                     bool handOut) {
  ShellBlock path(host, kWalkPathBufferSize);
  ShellBlock found(host, kFindEntryBufferSize);
  if (!path || !found) return 0;

  PathBuilder pattern(path.chars(), kWalkPathBufferSize);
  pattern.Append(sourceDirectory);
  std::uint32_t appended = 0;
  pattern.AddSeparator(host, &appended);
  // A pattern that does not fit could not be searched by the host either: like a directory
  // that cannot be searched, it has nothing to copy.
  if (!pattern.Append(kEveryName)) return 1;
  const char* separator = appended != 0 ? "\\" : "";

  auto* entry = new (found.chars()) FindEntry;
  SearchHandle search = 0;
  if (host.HostFindFirst(path.chars(), kEveryEntry, &search, entry) != 0) return 1;

  // The names given in the target directory, so that no two entries share one.
  copying::GivenNames given(host);
  std::uint32_t result = 1;
  do {
    if ((entry->status.attributes & kAttrDirectory) != 0) {
      if (!IsDotEntry(entry->name)) {
        result = CopySubdirectory(host, sourceDirectory, separator, targetDirectory, entry->name,
                                  entry->status.attributes, volumes, given, handOut);
      }
    } else {
      result = CopyFileEntry(host, sourceDirectory, targetDirectory, entry->name, volumes,
                             path.chars(), given, handOut);
    }
  } while (result == 1 && host.HostFindNext(search, entry) == 0);
  host.HostFindClose(search);
  return result;
}

}  // namespace vyr
