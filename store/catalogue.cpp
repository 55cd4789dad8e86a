#include "store/catalogue.h"

#include <cstring>

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "host/le_bytes.h"
#include "store/layout.h"

namespace vyr {
namespace {

constexpr std::size_t kArchiveId = 0;
constexpr std::size_t kTag = 4;
constexpr std::size_t kCreated = 6;
constexpr std::size_t kLabel = 21;
constexpr std::size_t kLabelSize = 81;
constexpr std::size_t kDirectoryName = 102;
constexpr std::size_t kDirectoryNameSize = 256;
constexpr std::size_t kDesktopPath = 358;
constexpr std::size_t kDesktopPathSize = 256;
static_assert(kCreated + kDateAndTimeBytes + 4 == kLabel);
static_assert(kLabel + kLabelSize == kDirectoryName);
static_assert(kDirectoryName + kDirectoryNameSize == kDesktopPath);
static_assert(kDesktopPath + kDesktopPathSize == kArchiveRecordSize);

constexpr std::uint32_t kRecordBytes = static_cast<std::uint32_t>(kArchiveRecordSize);

void PutDateAndTime(unsigned char* at, const DateAndTime& t) {
  at[0] = t.hours;
  at[1] = t.minutes;
  at[2] = t.seconds;
  at[3] = t.hundredths;
  at[4] = t.day;
  at[5] = t.month;
  le::Put16(at + 6, t.year);
  le::Put16(at + 8, static_cast<std::uint16_t>(t.timeZone));
  at[10] = t.weekday;
}

DateAndTime GetDateAndTime(const unsigned char* at) {
  DateAndTime t;
  t.hours = at[0];
  t.minutes = at[1];
  t.seconds = at[2];
  t.hundredths = at[3];
  t.day = at[4];
  t.month = at[5];
  t.year = le::Get16(at + 6);
  t.timeZone = static_cast<std::int16_t>(le::Get16(at + 8));
  t.weekday = at[10];
  return t;
}

// Copies the catalogue into the temporary file record by record through `buffer`, leaving out
// every record of `dropId`, then appends the new records. False on the first failed read or
// write; a trailing partial record of the catalogue is dropped without failure.
bool CopyAndAppend(Host& host, FileHandle catalogue, FileHandle temporary, unsigned char* buffer,
                   std::uint32_t dropId, std::uint16_t count, const unsigned char* records) {
  for (;;) {
    std::uint32_t read = 0;
    if (host.HostRead(catalogue, buffer, kRecordBytes, &read) != status::kOk) return false;
    if (read < kRecordBytes) break;
    if (le::Get32(buffer + kArchiveId) == dropId) continue;
    if (!WriteAll(host, temporary, buffer, kRecordBytes)) return false;
  }
  for (std::uint16_t i = 0; i < count; ++i)
    if (!WriteAll(host, temporary, records + std::size_t{i} * kArchiveRecordSize, kRecordBytes))
      return false;
  return true;
}

}  // namespace

ArchiveRecordBytes EncodeArchiveRecord(const ArchiveRecord& record) {
  ArchiveRecordBytes bytes{};
  le::Put32(bytes.data() + kArchiveId, record.archiveId);
  bytes[kTag] = record.tag;
  PutDateAndTime(bytes.data() + kCreated, record.created);
  le::PutText(bytes.data() + kLabel, kLabelSize, record.label, sizeof record.label);
  le::PutText(bytes.data() + kDirectoryName, kDirectoryNameSize, record.directoryName,
              sizeof record.directoryName);
  le::PutText(bytes.data() + kDesktopPath, kDesktopPathSize, record.desktopPath,
              sizeof record.desktopPath);
  return bytes;
}

ArchiveRecord DecodeArchiveRecord(const unsigned char* bytes) {
  ArchiveRecord record;
  record.archiveId = le::Get32(bytes + kArchiveId);
  record.tag = bytes[kTag];
  record.created = GetDateAndTime(bytes + kCreated);
  le::GetText(record.label, sizeof record.label, bytes + kLabel, kLabelSize);
  le::GetText(record.directoryName, sizeof record.directoryName, bytes + kDirectoryName,
              kDirectoryNameSize);
  le::GetText(record.desktopPath, sizeof record.desktopPath, bytes + kDesktopPath,
              kDesktopPathSize);
  return record;
}

std::uint32_t RewriteCatalogue(Host& host, const char* storeDirectory, std::uint32_t dropId,
                               std::uint16_t count, const unsigned char* records) {
  // Both paths and the one record buffer that the whole catalogue streams through.
  ShellBlock block(host, 2 * kPathBufferSize + kRecordBytes);
  if (!block) return 0;
  PathBuilder cataloguePath(block.chars());
  cataloguePath.Append(storeDirectory);
  cataloguePath.AddSeparator(host);
  cataloguePath.Append(layout::kCatalogue);
  PathBuilder temporaryPath(block.chars() + kPathBufferSize);
  temporaryPath.Append(storeDirectory);
  temporaryPath.AddSeparator(host);
  temporaryPath.Append(layout::kCatalogueTemporary);
  if (!cataloguePath.ok() || !temporaryPath.ok()) return 0;
  unsigned char* buffer = block.bytes() + 2 * kPathBufferSize;
  const char* catalogueName = cataloguePath.c_str();
  const char* temporaryName = temporaryPath.c_str();

  // A rewrite that ended between deleting the old catalogue and renaming the new one left the
  // complete rewritten catalogue as the file ARCHIVES.BAK alone. Put it in place before
  // anything else, or it would be replaced below by a copy of an empty catalogue. Without it in
  // place, stop. A directory of that name is no catalogue: it stays, and the open below fails.
  if (PathExists(host, catalogueName) == 0 && FileExists(host, temporaryName) != 0 &&
      host.HostMove(temporaryName, catalogueName) != status::kOk)
    return 0;

  FileHandle catalogue = 0;
  FileHandle temporary = 0;
  std::uint32_t action = 0;
  // A read-only catalogue opens for reading as it is; a missing one is created empty.
  if (host.HostOpen(catalogueName, kOpenIfExists | kCreateIfNew, kAccessReadOnly | kDenyNone,
                    &catalogue, &action) != status::kOk)
    return 0;
  // A temporary file left by an earlier failed rewrite is replaced.
  if (host.HostOpen(temporaryName, kReplaceIfExists | kCreateIfNew,
                    kAccessReadWrite | kDenyReadWrite, &temporary, &action) != status::kOk) {
    host.HostClose(catalogue);
    return 0;
  }
  const bool copied = CopyAndAppend(host, catalogue, temporary, buffer, dropId, count, records);
  host.HostClose(temporary);
  host.HostClose(catalogue);
  if (!copied) return 0;

  ClearProtection(host, catalogueName);
  if (host.HostDelete(catalogueName) != status::kOk) return 0;
  if (host.HostMove(temporaryName, catalogueName) != status::kOk) return 0;
  SetReadOnly(host, catalogueName);
  return 1;
}

}  // namespace vyr
