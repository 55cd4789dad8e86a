// Creating the copy of one directory in the target, under the name the target volume can hold.
#include <cstring>

#include "copy/long_names.h"
#include "copy/mapped_file.h"
#include "copy/name_scan.h"
#include "copy/short_name_sequence.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"

namespace vyr {

using copying::GivenNames;
using copying::IsPlainName;

namespace {
constexpr std::size_t kLongNameBufferSize = 261;
constexpr std::size_t kShortNameBufferSize = 13;
// Room behind the parent for a separator, an 8.3 name of 12 characters and the terminator.
constexpr std::size_t kShortNameRoom = 14;

// Writes into the directory name buffer the name a directory stands under: `name` without the
// trailing dots the host drops. False when it does not fit the buffer's `capacity`.
bool StoreDirectoryName(const char* name, char* nameBuffer, std::size_t capacity) {
  std::size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == '.') --length;
  if (length >= capacity) return false;
  std::memcpy(nameBuffer, name, length);
  nameBuffer[length] = '\0';
  return true;
}

bool IsLongToShort(const CopyVolumeInfo& v) {
  return v.differentDrive && v.namingDiffers && v.sourceLongNames && !v.targetLongNames;
}
bool IsShortToLong(const CopyVolumeInfo& v) {
  return v.differentDrive && v.namingDiffers && !v.sourceLongNames && v.targetLongNames;
}

// Creates `<targetParent>\<shortName>`, numbered until free, records `longName` on it when one
// is given and carries the source's attributes over (an attribute of the same name on the
// source wins). 1 with the created name in `nameBuffer`.
std::uint32_t CreateNumbered(Host& host, const char* sourceDirectory, const char* targetParent,
                             const char* shortName, const char* longName, char* nameBuffer) {
  const std::size_t pathSize = std::strlen(targetParent) + kShortNameRoom;
  ShellBlock path(host, pathSize);
  if (!path) return 0;
  PathBuilder directory(path.chars(), pathSize);
  directory.Append(targetParent);
  directory.AddSeparator(host);
  // The name starts behind the parent and its separator; with a parent such as `D:` there is
  // no separator in front of it.
  const std::size_t nameStart = directory.length();
  if (!directory.Append(shortName)) return 0;
  if (CreateUniqueShortDirectory(host, path.chars()) == 0) return 0;
  // The numbered name stays an 8.3 name within the room it was given.
  if (!StoreDirectoryName(path.chars() + nameStart, nameBuffer, kShortNameBufferSize)) return 0;
  if (longName != nullptr) WriteLongName(host, targetParent, nameBuffer, longName);
  CopyExtendedAttributes(host, sourceDirectory, path.chars());
  return 1;
}

// The long-to-short case of a name the target cannot hold, or one given already: its 8.3 form,
// numbered until free, with `name` recorded as the long name.
std::uint32_t CreateShortNamed(Host& host, const char* sourceDirectory, const char* targetParent,
                               const char* name, char* nameBuffer) {
  char shortName[kShortNameBufferSize];
  copying::MakeMappedShortName(name, shortName);
  return CreateNumbered(host, sourceDirectory, targetParent, shortName, name, nameBuffer);
}

// Records in `given` the name a directory was created (or found) under. 0 when memory for it
// is short, which fails the copy.
std::uint32_t Given(GivenNames* given, const char* nameBuffer) {
  return given == nullptr || given->Add(nameBuffer) ? 1 : 0;
}
}  // namespace

std::uint32_t CreateTargetDirectory(Host& host, const char* sourceDirectory,
                                    const char* targetParent, const char* name,
                                    const CopyVolumeInfo& volumes, char* nameBuffer,
                                    std::uint32_t restore) {
  return copying::CreateMappedDirectory(host, sourceDirectory, targetParent, name, volumes,
                                        nameBuffer, restore, nullptr, nullptr);
}

std::uint32_t copying::CreateMappedDirectory(Host& host, const char* sourceDirectory,
                                             const char* targetParent, const char* name,
                                             const CopyVolumeInfo& volumes, char* nameBuffer,
                                             std::uint32_t restore, GivenNames* given,
                                             bool* created) {
  bool made = false;
  if (created == nullptr) created = &made;
  *created = false;
  const std::size_t nameCapacity =
      volumes.targetLongNames ? kLongNameBufferSize : kShortNameBufferSize;

  // A short-to-long copy gives a directory back its recorded long name. The record is outside
  // input: it is used only when, cleaned, it is still one plain name inside the parent.
  const char* nameInUse = name;
  ShellBlock longName(host, IsShortToLong(volumes) && restore ? kLongNameBufferSize : 0);
  if (IsShortToLong(volumes) && restore && longName &&
      ReadLongName(host, sourceDirectory, longName.chars()) != 0) {
    ReplaceInvalidNameChars(host, longName.chars());
    if (IsPlainName(host, longName.chars())) nameInUse = longName.chars();
  }

  // A directory never merges into an entry this copy made.
  if (given != nullptr && given->Contains(nameInUse)) {
    if (IsLongToShort(volumes)) {
      *created = CreateShortNamed(host, sourceDirectory, targetParent, name, nameBuffer) != 0;
      return *created ? Given(given, nameBuffer) : 0;
    }
    // Short to long: its own 8.3 name instead of the recorded one, numbered when an entry of
    // this copy took that too. The source's attributes carry its record over.
    if (given->Contains(name)) {
      if (std::strlen(name) >= kShortNameBufferSize) return 0;
      *created =
          CreateNumbered(host, sourceDirectory, targetParent, name, nullptr, nameBuffer) != 0;
      return *created ? Given(given, nameBuffer) : 0;
    }
    nameInUse = name;
  }

  const std::size_t pathSize = std::strlen(targetParent) + std::strlen(nameInUse) + 2;
  ShellBlock path(host, pathSize);
  if (!path || !JoinPath(host, path.chars(), targetParent, nameInUse, pathSize)) return 0;

  const HostStatus status = host.HostCreateDir(path.chars());
  if (status == 0) {
    *created = true;
    CopyExtendedAttributes(host, sourceDirectory, path.chars());
    return StoreDirectoryName(nameInUse, nameBuffer, nameCapacity) ? Given(given, nameBuffer) : 0;
  }
  if (IsLongToShort(volumes)) {
    if (status == status::kNameTooLong) {
      *created = CreateShortNamed(host, sourceDirectory, targetParent, name, nameBuffer) != 0;
      return *created ? Given(given, nameBuffer) : 0;
    }
    // An existing directory that this copy did not make counts as created; the copy merges
    // into it.
    if (IsDirectory(host, path.chars()) != 0) {
      return StoreDirectoryName(name, nameBuffer, nameCapacity) ? Given(given, nameBuffer) : 0;
    }
    return 0;
  }
  if (status == status::kAccessDenied && IsDirectory(host, path.chars()) != 0) {
    return StoreDirectoryName(nameInUse, nameBuffer, nameCapacity) ? Given(given, nameBuffer) : 0;
  }
  return 0;
}

}  // namespace vyr
