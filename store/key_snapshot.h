// The key-file snapshot: hexadecimal-named copies of the key files in an archive directory,
// and their index `KEYS.$$$`.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.h"
#include "store/key_file_list.h"

namespace vyr {

inline constexpr std::size_t kKeyFileEntrySize = 525;

struct KeyFileEntry {
  std::uint32_t attributes = 0;
  char sourcePath[260] = {};
  char archivedPath[260] = {};
};

using KeyFileEntryBytes = std::array<unsigned char, kKeyFileEntrySize>;
KeyFileEntryBytes EncodeKeyFileEntry(const KeyFileEntry& entry);
KeyFileEntry DecodeKeyFileEntry(const unsigned char* bytes);

// Copies every key path into `<storeDirectory>\<archiveName>` and writes KEYS.$$$ there.
// *configSysListed is set (once every entry was taken) to whether a path equals
// `<boot>\CONFIG.SYS` byte for byte. 1 on success.
std::uint32_t SnapshotKeyFiles(Host& host, const char* bootDrive, const char* storeDirectory,
                               const char* archiveName, std::uint16_t count,
                               const KeyFileList& list, std::uint32_t* configSysListed);
// Writes `<directory>\KEYS.$$$`: the count, then `count` entries. 1 when all was written.
std::uint32_t WriteKeyIndex(Host& host, const char* directory, std::uint16_t count,
                            KeyFileEntry* const* entries);
// Splits `path` at its last `\` into `directoryPart` (260 bytes, the `\` kept) and gives the
// first free lowercase hexadecimal name below 0xFFFF in `name` (5 bytes). 1 when one is free.
std::uint32_t FindFreeEntryName(Host& host, const char* path, char* directoryPart, char* name);

}  // namespace vyr
