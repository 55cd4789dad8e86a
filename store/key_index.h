// The key-file index `KEYS.$$$` of an archive directory: a little-endian u16 count, then that
// many 525-byte KeyFileEntry records, one behind the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/host.h"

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

// Writes `<directory>\KEYS.$$$`: the count, then `count` entries. 1 when all was written.
std::uint32_t WriteKeyIndex(Host& host, const char* directory, std::uint16_t count,
                            KeyFileEntry* const* entries);

}  // namespace vyr
