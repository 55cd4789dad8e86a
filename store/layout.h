// Where the desktop-archive store lies on the boot drive and what its files are called: the one
// place that spells them. Every path is given from the boot drive string ("C:").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/types.h"

namespace vyr::layout {

// Directories below the boot drive's root.
inline constexpr char kStoreDirectory[] = "\\VYR\\ARCHIVES";
inline constexpr char kBootDirectory[] = "\\VYR\\BOOT";

// In the store directory.
inline constexpr char kCurrentDirectory[] = "CURRENT";
inline constexpr char kDefaultKeyList[] = "VYR.KEY";
inline constexpr char kDefaultKeyListTemporary[] = "VYRKEY.$$T";
inline constexpr char kKeyListPattern[] = "*.KEY";
inline constexpr char kCatalogue[] = "ARCHIVES.$$$";
inline constexpr char kCatalogueTemporary[] = "ARCHIVES.BAK";
inline constexpr char kOriginalArchive[] = "0X";  // the original archive's directory
// Where a run builds the new original archive before it takes 0X's place, and where the
// earlier archive lies from then until it is removed. As long as "0X", so that the copies made
// in it meet the path limit exactly where they will stand.
inline constexpr char kWorkingArchive[] = "0$";

// In an archive directory.
inline constexpr char kKeyIndex[] = "KEYS.$$$";
inline constexpr char kDesktopCopy[] = "DESKTOP";

// In the boot directory.
inline constexpr char kControlFile[] = "ARCHBASE.$$$";
inline constexpr char kControlFileTemporary[] = "ARCHBASE.$$T";
inline constexpr char kConfigCopy[] = "CONFIG.X";
inline constexpr char kRecoveryMenu[] = "ALTF1MID.SCR";
inline constexpr char kRecoveryMenuTemporary[] = "ALTF1MID.$$T";

// `<boot>\VYR\ARCHIVES` in `buffer` of `capacity` bytes; with `name`, `<boot>\VYR\ARCHIVES\name`
// (an empty name leaves the trailing `\`). False, the buffer holding an unspecified prefix,
// when the path does not fit.
bool StorePath(char* buffer, const char* bootDrive, const char* name = nullptr,
               std::size_t capacity = kPathBufferSize);
// The same for `<boot>\VYR\BOOT`.
bool BootPath(char* buffer, const char* bootDrive, const char* name = nullptr,
              std::size_t capacity = kPathBufferSize);
// `<boot>\VYR\ARCHIVES\<archive>`, or with `name` `<boot>\VYR\ARCHIVES\<archive>\name`.
bool ArchivePath(char* buffer, const char* bootDrive, const char* archive,
                 const char* name = nullptr, std::size_t capacity = kPathBufferSize);

// The same paths as strings, for the inspector and the tests (no bound: they only read).
std::string StorePathOf(std::string_view bootDrive, std::string_view name = {});
std::string BootPathOf(std::string_view bootDrive, std::string_view name = {});

}  // namespace vyr::layout
