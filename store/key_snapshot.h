// The key-file snapshot: hexadecimal-named copies of the key files in an archive directory,
// with their index `KEYS.$$$` (store/key_index.h), and the emptying of an archive directory
// (its files and its desktop copy) before a new snapshot.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "store/key_file_list.h"
#include "store/key_index.h"

namespace vyr {

// Copies every key path into `<storeDirectory>\<archiveName>` and writes KEYS.$$$ there.
// *configSysListed is set (once every entry was taken) to whether a path equals
// `<boot>\CONFIG.SYS` byte for byte. The index names each copy in the directory
// `<storeDirectory>\<recordedName>` (null: `archiveName`), where a directory made under a
// working name is to stand once it is complete. 1 on success.
std::uint32_t SnapshotKeyFiles(Host& host, const char* bootDrive, const char* storeDirectory,
                               const char* archiveName, std::uint16_t count,
                               const KeyFileList& list, std::uint32_t* configSysListed,
                               const char* recordedName = nullptr);
// Splits `path` at its last `\` into `directoryPart` (260 bytes, the `\` kept) and gives the
// first free lowercase hexadecimal name below 0xFFFF in `name` (5 bytes). 1 when one is free.
std::uint32_t FindFreeEntryName(Host& host, const char* path, char* directoryPart, char* name);

// Deletes every file directly inside `<storeDirectory>\<directoryName>\`, then removes its
// desktop copy `DESKTOP` with everything below it (RemoveTree), protected entries included;
// its other subdirectories stay. Files directly inside that cannot be deleted stay and count
// for nothing. 1 when the desktop copy is gone, or stays only as directories holding entries
// the host does not show; 0 when anything else of it stays (a new copy would merge into it) or
// memory was short.
std::uint32_t RemoveArchive(Host& host, const char* storeDirectory, const char* directoryName);

}  // namespace vyr
