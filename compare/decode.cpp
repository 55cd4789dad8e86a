/*
 * Turns raw store bytes into plain values and formats stored dates as text. Damaged input is not
 * refused: a decoder keeps what it could read and reports the rest beside it, as a problem text or
 * as counts of leftover bytes. The functions share no state and can be called in any order.
 */
#include "compare/decode.h"

#include <cstdio>

#include "host/le_bytes.h"

namespace vyr::compare {
RecoveryLine DecodeRecoveryLine(std::string_view bytes) {
  RecoveryLine line;
  const bool prefixed =
      bytes.size() >= 4 && bytes.substr(0, 3) == "   " && bytes[3] >= '0' && bytes[3] <= '9';
  std::string_view rest = bytes;
  if (prefixed) {
    line.digit = bytes[3];
    rest = bytes.substr(4);
  }
  const std::size_t end = rest.find("\r\n");
  line.text = std::string(rest.substr(0, end));
  // The first failing check names the problem. A missing CR LF must be ruled out before end + 2 is
  // computed, since npos + 2 wraps round to 1.
  if (!prefixed) {
    line.problem = "does not begin with three spaces and a digit";
  } else if (end == std::string_view::npos) {
    line.problem = "the line is not ended by CR LF";
  } else if (end + 2 != rest.size()) {
    line.problem = "bytes follow the line's CR LF";
  } else if (line.text.find('\0') != std::string::npos) {
    line.problem = "the line holds a zero byte";
  } else if (line.text.empty()) {
    line.problem = "the line has no text behind its digit";
  }
  line.wellFormed = line.problem.empty();
  return line;
}

CatalogueContents DecodeCatalogue(const unsigned char* bytes, std::size_t size) {
  CatalogueContents contents;
  std::size_t at = 0;
  // The subtraction cannot wrap, as at only advances over whole records that fit: 1300 bytes give
  // two 614-byte records and 72 trailing bytes.
  for (; size - at >= kArchiveRecordSize; at += kArchiveRecordSize) {
    const ArchiveRecord record = DecodeArchiveRecord(bytes + at);
    contents.records.push_back(
        {record.archiveId, record.tag, record.created, std::string(FieldText(record.label)),
         std::string(FieldText(record.directoryName)), std::string(FieldText(record.desktopPath))});
  }
  contents.trailingBytes = size - at;
  return contents;
}

KeyIndexContents DecodeKeyIndex(const unsigned char* bytes, std::size_t size) {
  KeyIndexContents contents;
  if (size < 2) {
    contents.partialBytes = size;
    return contents;
  }
  contents.hasCount = true;
  contents.count = le::Get16(bytes);
  contents.expectedSize = KeyIndexSize(contents.count);
  std::size_t at = 2;
  // Both limits are needed, as the stored count may disagree with the file's size. In 1060 bytes
  // two entries end at 1052; the last 8 are partial if the count is 3, extra if it is 2.
  while (contents.entries.size() < contents.count && size - at >= kKeyFileEntrySize) {
    contents.entries.push_back(DecodeKeyFileEntry(bytes + at));
    at += kKeyFileEntrySize;
  }
  if (contents.entries.size() < contents.count)
    contents.partialBytes = size - at;
  else
    contents.extraBytes = size - at;
  return contents;
}

std::string FormatDateAndTime(const DateAndTime& moment) {
  char text[64];
  // The widths are minimums, so an oversized field prints in full.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u", unsigned{moment.year},
                unsigned{moment.month}, unsigned{moment.day}, unsigned{moment.hours},
                unsigned{moment.minutes}, unsigned{moment.seconds}, unsigned{moment.hundredths});
  return text;
}

std::string FormatPackedDateTime(PackedDate date, PackedTime time) {
  char text[32];
  // Date 0x5A21 splits into 45, 1 and 1, giving 2025-01-01; time 0x6C3D into 13, 33 and 29, giving
  // 13:33:58.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
                (time & 0x1Fu) * 2u);
  return text;
}

}  // namespace vyr::compare
