/*
 * Encodes and decodes key-file entries as 525-byte records and writes the index of an archive
 * directory. The writer puts the count first, then encodes and writes one record at a time,
 * stopping at the first write that fails.
 */
#include "store/key_index.h"

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "host/le_bytes.h"
#include "store/layout.h"

namespace vyr {
namespace {

// Byte layout of one KeyFileEntry in KEYS.$$$.
constexpr std::size_t kAttributesOffset = 1;
constexpr std::size_t kSourcePathOffset = 5;
constexpr std::size_t kArchivedPathOffset = 265;
constexpr std::size_t kPathFieldSize = 260;
// The fields meet without gaps: attributes fill bytes 1 to 4, the source path 5 to 264 and the
// archived path 265 to 524.
static_assert(kArchivedPathOffset + kPathFieldSize == kKeyFileEntrySize);
static_assert(sizeof(KeyFileEntry::sourcePath) == kPathFieldSize);
static_assert(sizeof(KeyFileEntry::archivedPath) == kPathFieldSize);
// The entries live in blocks of the record's size taken from ShellAlloc.
static_assert(sizeof(KeyFileEntry) <= kKeyFileEntrySize);

}  // namespace

KeyFileEntryBytes EncodeKeyFileEntry(const KeyFileEntry& entry) {
  // Byte 0 belongs to no field; it is written as zero from here and ignored when decoding.
  KeyFileEntryBytes bytes{};
  le::Put32(bytes.data() + kAttributesOffset, entry.attributes);
  le::PutText(bytes.data() + kSourcePathOffset, kPathFieldSize, entry.sourcePath,
              sizeof entry.sourcePath);
  le::PutText(bytes.data() + kArchivedPathOffset, kPathFieldSize, entry.archivedPath,
              sizeof entry.archivedPath);
  return bytes;
}

KeyFileEntry DecodeKeyFileEntry(const unsigned char* bytes) {
  KeyFileEntry entry;
  entry.attributes = le::Get32(bytes + kAttributesOffset);
  // A field without a terminator is cut to 259 characters.
  le::GetText(entry.sourcePath, sizeof entry.sourcePath, bytes + kSourcePathOffset, kPathFieldSize);
  le::GetText(entry.archivedPath, sizeof entry.archivedPath, bytes + kArchivedPathOffset,
              kPathFieldSize);
  return entry;
}

std::uint32_t WriteKeyIndex(Host& host, const char* directory, std::uint16_t count,
                            KeyFileEntry* const* entries) {
  char path[kPathBufferSize];
  if (!JoinPath(host, path, directory, layout::kKeyIndex)) return 0;

  FileHandle handle = 0;
  std::uint32_t action = 0;
  // An existing index is replaced, so no records of a longer earlier one remain behind the new
  // ones.
  if (host.HostOpen(path, kReplaceIfExists | kCreateIfNew, kAccessReadWrite | kDenyNone, &handle,
                    &action) != status::kOk) {
    return 0;
  }
  std::uint32_t result = 1;
  unsigned char countBytes[2];
  // With a count of 3 the complete file is 2 + 3 * 525 = 1577 bytes.
  le::Put16(countBytes, count);
  if (!WriteAll(host, handle, countBytes, sizeof countBytes)) {
    result = 0;
  } else {
    // Null slots must still produce a record, since the count already written includes them and
    // later records are found by position.
    for (std::uint16_t i = 0; i < count; ++i) {
      // An empty slot is written as an all-zero entry.
      const KeyFileEntryBytes bytes =
          entries[i] != nullptr ? EncodeKeyFileEntry(*entries[i]) : KeyFileEntryBytes{};
      if (!WriteAll(host, handle, bytes.data(), kKeyFileEntrySize)) {
        // The file keeps its full count but fewer records, and only the 0 result tells the caller
        // so.
        result = 0;
        break;
      }
    }
  }
  // Reached after failed writes too, so the handle is released on each path once the open
  // succeeded.
  host.HostClose(handle);
  return result;
}

}  // namespace vyr
