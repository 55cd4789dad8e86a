// Decoders of the inspector: byte layouts of the store files that vyr-lsarchive reads, turned
// into plain values. Each takes bytes and a size and never reads past them, so any input is
// safe (they are the entry points a fuzzer drives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "store/catalogue.h"
#include "store/key_snapshot.h"

namespace vyr::compare {

// The recovery menu file: "   " + one digit + text + CR LF, nothing else.
struct RecoveryLine {
  bool wellFormed = false;
  char digit = 0;       // the selection digit, 0 when there is none
  std::string text;     // behind the digit, up to the first CR LF (or the end)
  std::string problem;  // why it is not well formed; empty when it is
};
RecoveryLine DecodeRecoveryLine(std::string_view bytes);

// One catalogue record as the inspector keeps it: the fields of an ArchiveRecord, each string
// only as long as it is (up to its terminator, or its width when unterminated), so that a
// long catalogue takes a fraction of its file's size in memory.
struct CatalogueRecord {
  std::uint32_t archiveId = 0;
  std::uint8_t tag = 0;
  DateAndTime created;
  std::string label;
  std::string directoryName;
  std::string desktopPath;
};

// The catalogue: whole 614-byte records and the length of a trailing partial record.
struct CatalogueContents {
  std::vector<CatalogueRecord> records;
  std::size_t trailingBytes = 0;
};
CatalogueContents DecodeCatalogue(const unsigned char* bytes, std::size_t size);

// KEYS.$$$: u16 count, then 525-byte entries.
struct KeyIndexContents {
  bool hasCount = false;  // false when the file is under 2 bytes
  std::uint16_t count = 0;
  std::vector<KeyFileEntry> entries;  // the whole entries present, at most `count`
  std::size_t expectedSize = 0;       // 2 + 525 * count
  std::size_t partialBytes = 0;       // bytes of an incomplete entry behind the whole ones
  std::size_t extraBytes = 0;         // bytes behind the last entry the count names
};
KeyIndexContents DecodeKeyIndex(const unsigned char* bytes, std::size_t size);
inline constexpr std::size_t KeyIndexSize(std::size_t count) {
  return 2 + kKeyFileEntrySize * count;
}

// "YYYY-MM-DD HH:MM:SS.hh" of a DateAndTime, fields shown as stored even when out of range.
std::string FormatDateAndTime(const DateAndTime& moment);
// "YYYY-MM-DD HH:MM:SS" of a packed date and time (two-second resolution).
std::string FormatPackedDateTime(PackedDate date, PackedTime time);

// The length of a zero-terminated string inside a fixed-width field.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field, n);
}
// A field a CatalogueRecord keeps already cut to its text.
inline std::string_view FieldText(const std::string& text) {
  return text;
}

}  // namespace vyr::compare
