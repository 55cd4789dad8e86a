// The FileStatus of an entry from its Linux status and stored attribute word.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "host/linux/paths/entry_ref.h"
#include "host/types.h"

namespace vyr::linuxhost {

// The Linux status of an entry, with its birth time where the file system keeps one.
struct EntryInfo {
  struct stat st = {};
  struct timespec birth = {};
};

// Stats the entry `name` of directory `dirFd` without following a link; an empty `name`
// stats `dirFd` itself.
HostStatus StatEntry(int dirFd, const char* name, EntryInfo* info);

// The entry's FileStatus. `entry` reaches its attributes.
FileStatus MakeFileStatus(const EntryInfo& info, const EntryRef& entry);
// The same from its stored attribute word, already read (none when it has none).
FileStatus MakeFileStatus(const EntryInfo& info, std::optional<std::uint32_t> storedWord);

// The size clamped to 32 bits (0xFFFFFFFF for 4 GiB and more).
std::uint32_t ClampSize(long long size);

}  // namespace vyr::linuxhost
