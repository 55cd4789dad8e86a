// The archive catalogue `ARCHIVES.$$$`: a plain sequence of 614-byte ArchiveRecords.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.h"

namespace vyr {

inline constexpr std::size_t kArchiveRecordSize = 614;

// One archive's catalogue record, as fields. Strings are zero-terminated within their widths.
struct ArchiveRecord {
  std::uint32_t archiveId = 0;
  std::uint8_t tag = 0;
  DateAndTime created;
  char label[81] = {};
  char directoryName[256] = {};
  char desktopPath[256] = {};
};

using ArchiveRecordBytes = std::array<unsigned char, kArchiveRecordSize>;
// The record's exact file bytes: every reserved byte and every byte behind a terminator 0.
ArchiveRecordBytes EncodeArchiveRecord(const ArchiveRecord& record);
// The record that these bytes hold (strings cut at their widths when unterminated).
ArchiveRecord DecodeArchiveRecord(const unsigned char* bytes);

// Rewrites `<storeDirectory>\ARCHIVES.$$$` through `ARCHIVES.BAK`: drops every record whose
// archiveId is `dropId`, appends `count` records (614 bytes each, one behind the other) and
// puts the result in the catalogue's place, read-only. 1 when the catalogue was replaced.
std::uint32_t RewriteCatalogue(Host& host, const char* storeDirectory, std::uint32_t dropId,
                               std::uint16_t count, const unsigned char* records);

}  // namespace vyr
