// Copying one file or directory tree: a plain host copy, or a mapped copy between volumes of
// different naming kinds.
#include <cstdio>
#include <cstring>

#include "copy/copy_engine.h"
#include "copy/long_names.h"
#include "copy/mapped_file.h"
#include "copy/name_scan.h"
#include "copy/short_name_sequence.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

using copying::EndsWithCharacter;
using copying::GivenNames;
using copying::IsPlainName;

namespace {
constexpr std::size_t kLongNameBufferSize = 261;
constexpr std::size_t kShortNameBufferSize = 13;
// Status given when memory for the target path cannot be had, as CopyFileReplacing gives.
constexpr HostStatus kNoMemoryForPath = 1;

// The record of one top-level copy; the volumes are probed only across drive letters.
CopyVolumeInfo ProbeVolumes(Host& host, const char* source, const char* targetDirectory) {
  CopyVolumeInfo info;
  // Bytes are compared: `c:` and `C:` count as different drives.
  info.differentDrive = source[0] != targetDirectory[0] ? 1 : 0;
  if (info.differentDrive != 0) {
    info.sourceLongNames = SupportsLongNames(host, source);
    info.targetLongNames = SupportsLongNames(host, targetDirectory);
    info.namingDiffers = info.sourceLongNames != info.targetLongNames ? 1 : 0;
  }
  return info;
}

// Creates the top directory of a mapped tree copy, copies the tree into it and then gives it
// the source's word.
std::uint32_t CopyMappedDirectory(Host& host, const char* source, const char* targetDirectory,
                                  const char* name, const CopyVolumeInfo& volumes,
                                  std::uint32_t restore) {
  ShellBlock directoryName(host,
                           volumes.targetLongNames ? kLongNameBufferSize : kShortNameBufferSize);
  if (!directoryName) return 0;
  bool created = false;
  if (copying::CreateMappedDirectory(host, source, targetDirectory, name, volumes,
                                     directoryName.chars(), restore, nullptr, &created) == 0) {
    return 0;
  }
  ShellBlock targetPath(host, kPathBufferSize);
  if (!targetPath) return 0;
  // The copy's path must stay within the path limit; a longer one cannot be addressed.
  if (!JoinPath(host, targetPath.chars(), targetDirectory, directoryName.chars())) return 0;
  if (CopyDirectoryContents(host, source, targetPath.chars(), volumes) == 0) return 0;
  FileStatus status;
  if (created && host.HostQueryPathInfo(source, &status) == status::kOk)
    copying::GiveDirectoryWord(host, targetPath.chars(), status.attributes);
  return 1;
}

// CopyFileReplacing through HostCopyLater, with `longName` (or none) recorded on the copy.
HostStatus HandOutFileReplacing(Host& host, const char* source, const char* targetDirectory,
                                const char* name, const char* longName) {
  const std::size_t targetSize = std::strlen(targetDirectory) + std::strlen(name) + 2;
  ShellBlock target(host, targetSize);
  if (!target) return kNoMemoryForPath;
  JoinPath(host, target.chars(), targetDirectory, name, targetSize);  // sized to fit
  ShellBlock record(host,
                    longName != nullptr ? copying::AsciiEaListSize(kLongNameEa, longName) : 0);
  if (longName != nullptr && record)
    copying::EncodeAsciiEaList(record.bytes(), kLongNameEa, longName);
  // A protected target must not stand in the way; a missing one is no obstacle.
  ClearProtection(host, target.chars());
  return host.HostCopyLater(source, target.chars(), kCopyReplace | kCopyFailIfEasLost,
                            record ? record.get() : nullptr);
}

// One file copy of the walk: on the caller's thread with the long name recorded after it, or
// handed out with the record.
HostStatus CopyOne(Host& host, const char* source, const char* targetDirectory, const char* name,
                   const char* longName, bool handOut) {
  if (handOut) return HandOutFileReplacing(host, source, targetDirectory, name, longName);
  const HostStatus s = CopyFileReplacing(host, source, targetDirectory, name);
  // Without the record the copy still stands under its 8.3 name.
  if (s == 0 && longName != nullptr) WriteLongName(host, targetDirectory, name, longName);
  return s;
}

using copying::FileCopyOutcome;

// Records the name a file was copied under. A shortage fails the copy.
FileCopyOutcome CopiedAs(GivenNames* given, const char* name) {
  return given == nullptr || given->Add(name) ? FileCopyOutcome::kCopied
                                              : FileCopyOutcome::kNoMemory;
}

// True when a directory stands at `<targetDirectory>\<name>`: a file is never copied onto it.
bool DirectoryStands(Host& host, const char* targetDirectory, const char* name) {
  char path[kPathBufferSize];
  if (!JoinPath(host, path, targetDirectory, name)) return false;
  FileStatus status;
  return host.HostQueryPathInfo(path, &status) == 0 && (status.attributes & kAttrDirectory) != 0;
}

// Copies `source` under the first name of the numbered sequence of `shortName` that no entry of
// this copy was given and where no directory stands, and records `longName` on it when one is
// given. Passed over, with a note for the trace, when the sequence runs out.
FileCopyOutcome CopyNumbered(Host& host, const char* source, const char* targetDirectory,
                             const char* shortName, const char* longName, GivenNames& given,
                             bool handOut) {
  char candidate[kShortNameBufferSize];
  for (std::uint32_t number = given.FirstUntried(shortName);
       copying::NumberedShortName(shortName, number, candidate); ++number) {
    if (given.Contains(candidate) || DirectoryStands(host, targetDirectory, candidate)) continue;
    if (CopyOne(host, source, targetDirectory, candidate, longName, handOut) != 0) {
      return FileCopyOutcome::kPassedOver;
    }
    given.Tried(shortName, number + 1);
    return CopiedAs(&given, candidate);
  }
  given.Tried(shortName, copying::kLastShortNumber + 1);
  char note[kPathBufferSize + 64];
  std::snprintf(note, sizeof note, "%s passed over: every numbered name of %s is taken", source,
                shortName);
  host.HostTraceNote(note);
  return FileCopyOutcome::kPassedOver;
}

// A file onto an 8.3 volume: under its own name when the volume takes it, else under its 8.3
// form with the long name recorded on the copy; under a numbered 8.3 form when the name it
// would take was given already.
FileCopyOutcome CopyFileLongToShort(Host& host, const char* source, const char* targetDirectory,
                                    const char* name, GivenNames* given, bool handOut) {
  const bool nameGiven = given != nullptr && given->Contains(name);
  if (!nameGiven) {
    const HostStatus status = CopyOne(host, source, targetDirectory, name, nullptr, handOut);
    if (status == 0) return CopiedAs(given, name);
    if (status != status::kNameTooLong) return FileCopyOutcome::kPassedOver;
  }
  ShellBlock shortName(host, kShortNameBufferSize);
  if (!shortName) return FileCopyOutcome::kPassedOver;
  copying::MakeMappedShortName(name, shortName.chars());
  if (nameGiven || (given != nullptr && given->Contains(shortName.chars()))) {
    return CopyNumbered(host, source, targetDirectory, shortName.chars(), name, *given, handOut);
  }
  if (CopyOne(host, source, targetDirectory, shortName.chars(), name, handOut) != 0) {
    return FileCopyOutcome::kPassedOver;
  }
  return CopiedAs(given, shortName.chars());
}

// A file onto a long-name volume: under its recorded long name, when it has one that is one
// plain name, else under the given name; under the given 8.3 name, numbered, when an earlier
// entry took that name. The record is outside input: `..\..\CONFIG.SYS` or `...` must not
// place the copy anywhere but inside the target directory.
FileCopyOutcome CopyFileShortToLong(Host& host, const char* source, const char* targetDirectory,
                                    const char* name, GivenNames* given, bool handOut) {
  ShellBlock longName(host, kLongNameBufferSize);
  if (!longName) return FileCopyOutcome::kPassedOver;
  const char* nameInUse = name;
  if (ReadLongName(host, source, longName.chars()) != 0 && IsPlainName(host, longName.chars())) {
    nameInUse = longName.chars();
  }
  if (given != nullptr && given->Contains(nameInUse)) {
    // The copy carries the source's attributes, its record among them.
    return CopyNumbered(host, source, targetDirectory, name, nullptr, *given, handOut);
  }
  if (CopyOne(host, source, targetDirectory, nameInUse, nullptr, handOut) != 0) {
    return FileCopyOutcome::kPassedOver;
  }
  return CopiedAs(given, nameInUse);
}
}  // namespace

std::uint32_t CopyEntry(Host& host, const char* source, const char* targetDirectory,
                        const char* name, const CopyVolumeInfo* volumes, std::uint32_t restore) {
  CopyVolumeInfo probed;
  if (volumes == nullptr) {
    probed = ProbeVolumes(host, source, targetDirectory);
    volumes = &probed;
  }
  if (volumes->differentDrive == 0 || volumes->namingDiffers == 0) {
    return CopyFileReplacing(host, source, targetDirectory, name) == 0 ? 1 : 0;
  }
  // A trailing `\` marks a directory without asking the host.
  if (EndsWithCharacter(host, source, '\\') || IsDirectory(host, source) != 0) {
    return CopyMappedDirectory(host, source, targetDirectory, name, *volumes, restore);
  }
  return copying::CopyMappedFile(host, source, targetDirectory, name, *volumes, nullptr, false) ==
                 FileCopyOutcome::kCopied
             ? 1
             : 0;
}

copying::FileCopyOutcome copying::CopyMappedFile(Host& host, const char* source,
                                                 const char* targetDirectory, const char* name,
                                                 const CopyVolumeInfo& volumes, GivenNames* given,
                                                 bool handOut) {
  if (volumes.sourceLongNames != 0) {
    return CopyFileLongToShort(host, source, targetDirectory, name, given, handOut);
  }
  return CopyFileShortToLong(host, source, targetDirectory, name, given, handOut);
}

}  // namespace vyr
