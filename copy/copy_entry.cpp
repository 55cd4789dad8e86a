// Copying one file or directory tree: a plain host copy, or a mapped copy between volumes of
// different naming kinds.
#include <cstring>

#include "copy/copy_engine.h"
#include "copy/long_names.h"
#include "copy/mapped_file.h"
#include "copy/name_scan.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

using copying::EndsWithCharacter;
using copying::IsPlainName;

namespace {
constexpr std::size_t kLongNameBufferSize = 261;
constexpr std::size_t kShortNameBufferSize = 13;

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

// Creates the top directory of a mapped tree copy and copies the tree into it.
std::uint32_t CopyMappedDirectory(Host& host, const char* source, const char* targetDirectory,
                                  const char* name, const CopyVolumeInfo& volumes,
                                  std::uint32_t restore) {
  ShellBlock directoryName(host,
                           volumes.targetLongNames ? kLongNameBufferSize : kShortNameBufferSize);
  if (!directoryName) return 0;
  if (CreateTargetDirectory(host, source, targetDirectory, name, volumes, directoryName.chars(),
                            restore) == 0) {
    return 0;
  }
  ShellBlock targetPath(host, kPathBufferSize);
  if (!targetPath) return 0;
  // The copy's path must stay within the path limit; a longer one cannot be addressed.
  if (!JoinPath(host, targetPath.chars(), targetDirectory, directoryName.chars())) return 0;
  return CopyDirectoryContents(host, source, targetPath.chars(), volumes);
}

// A file onto an 8.3 volume: under its own name when the volume takes it, else under its 8.3
// form with the long name recorded on the copy.
std::uint32_t CopyFileLongToShort(Host& host, const char* source, const char* targetDirectory,
                                  const char* name) {
  const HostStatus status = CopyFileReplacing(host, source, targetDirectory, name);
  if (status == 0) return 1;
  if (status != status::kNameTooLong) return 0;
  ShellBlock shortName(host, kShortNameBufferSize);
  if (!shortName) return 0;
  MakeShortName(name, shortName.chars());
  if (CopyFileReplacing(host, source, targetDirectory, shortName.chars()) != 0) return 0;
  // Without the record the copy still stands under its 8.3 name.
  WriteLongName(host, targetDirectory, shortName.chars(), name);
  return 1;
}

// A file onto a long-name volume: under its recorded long name, when it has one that is one
// plain name, else under the given name. The record is outside input: `..\..\CONFIG.SYS` or
// `...` must not place the copy anywhere but inside the target directory.
std::uint32_t CopyFileShortToLong(Host& host, const char* source, const char* targetDirectory,
                                  const char* name) {
  ShellBlock longName(host, kLongNameBufferSize);
  if (!longName) return 0;
  const char* nameInUse = name;
  if (ReadLongName(host, source, longName.chars()) != 0 && IsPlainName(host, longName.chars())) {
    nameInUse = longName.chars();
  }
  return CopyFileReplacing(host, source, targetDirectory, nameInUse) == 0 ? 1 : 0;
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
  return copying::CopyMappedFile(host, source, targetDirectory, name, *volumes);
}

std::uint32_t copying::CopyMappedFile(Host& host, const char* source, const char* targetDirectory,
                                      const char* name, const CopyVolumeInfo& volumes) {
  if (volumes.sourceLongNames != 0) {
    return CopyFileLongToShort(host, source, targetDirectory, name);
  }
  return CopyFileShortToLong(host, source, targetDirectory, name);
}

}  // namespace vyr
