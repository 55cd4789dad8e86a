// Long-name mapping between long-name and 8.3 volumes, and the `.LONGNAME` attribute.
//
// `.LONGNAME` value, little-endian: u16 type 0xFFFD, u16 length, then `length` bytes of text.
#pragma once

#include <cstdint>

#include "copy/copy_volume_info.h"
#include "host/host.h"

namespace vyr {

inline constexpr const char* kLongNameEa = ".LONGNAME";
inline constexpr std::uint16_t kLengthPrecededText = 0xFFFD;

// Creates the copy of `sourceDirectory` inside `targetParent` and writes into `nameBuffer`
// (261 bytes when volumes.targetLongNames, else 13) the name it stands under. 1 when created
// or found already there.
std::uint32_t CreateTargetDirectory(Host& host, const char* sourceDirectory,
                                    const char* targetParent, const char* name,
                                    const CopyVolumeInfo& volumes, char* nameBuffer,
                                    std::uint32_t restore);
// Writes the 8.3 form of `longName` into `output` (13 bytes).
void MakeShortName(const char* longName, char* output);
// Creates `path` (parent, `\`, an 8.3 name, room for 12 name characters), numbering the name
// until a creation succeeds. 1 with `path` holding the created path.
std::uint32_t CreateUniqueShortDirectory(Host& host, char* path);
// Replaces each character of the invalid long-name set by '!', stepping by ShellNextChar.
void ReplaceInvalidNameChars(Host& host, char* name);
// Reads `.LONGNAME` (or `eaName`) of `path` into `output` (261 bytes). 1, or 0 with it empty.
std::uint32_t ReadLongName(Host& host, const char* path, char* output);
std::uint32_t ReadAsciiEa(Host& host, const char* path, const char* eaName, char* output);
// Sets `.LONGNAME` (or `eaName`) of `<directory>\<name>` to `text`. 1 on success.
std::uint32_t WriteLongName(Host& host, const char* directory, const char* name,
                            const char* longName);
std::uint32_t WriteAsciiEa(Host& host, const char* directory, const char* name, const char* eaName,
                           const char* text);
// Copies every extended attribute of `source` to `target`. A host status; 5891 when memory
// for the list cannot be had.
HostStatus CopyExtendedAttributes(Host& host, const char* source, const char* target);
inline constexpr HostStatus kEaListNoMemory = 5891;

}  // namespace vyr
