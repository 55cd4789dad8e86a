#include "store/recovery_menu.h"

#include <cstring>
#include <new>

#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "store/layout.h"

namespace vyr {
namespace {

constexpr std::uint32_t kMenuStringId = 1809;
constexpr std::int32_t kMenuStringCapacity = 81;
// The whole line and its terminating zero fit: "   0", at most 80 characters of text, the
// shell's date and time, CR LF.
constexpr std::size_t kLineBufferSize = 1476;
static_assert(4 + 80 + Host::kMaxDateTimeText + 2 + 1 <= kLineBufferSize);

// Composes the line in `line`; gives its length in bytes, without the terminating zero.
std::uint32_t ComposeLine(Host& host, const char* text, DateAndTime created, char* line) {
  std::strcpy(line, "   0");
  std::strcat(line, text);
  FormatArchiveDate(host, created, line + std::strlen(line));
  std::strcat(line, "\r\n");
  return static_cast<std::uint32_t>(std::strlen(line));
}

// Puts `length` bytes of `line` under `path` whole or not at all: they are written in one
// write into `temporaryPath` beside it, closed (which puts them on stable storage), made
// read-only and copied onto `path` by the host's whole-or-old copy; the temporary file is then
// deleted. A temporary file that an earlier cut left is deleted first, whatever its
// attributes. 1 when `path` holds the line.
std::uint32_t PutWholeOrOld(Host& host, const char* path, const char* temporaryPath,
                            const char* line, std::uint32_t length) {
  if (DeleteFileForced(host, temporaryPath) == 0) return 0;
  FileHandle file = 0;
  std::uint32_t action = 0;
  if (host.HostOpen(temporaryPath, kCreateIfNew, kAccessReadWrite | kDenyNone, &file, &action) !=
      status::kOk)
    return 0;
  const bool complete = length == 0 || WriteAll(host, file, line, length);
  const bool closed = host.HostClose(file) == status::kOk;
  std::uint32_t result = 0;
  if (complete && closed) {
    SetReadOnly(host, temporaryPath);
    result = host.HostCopy(temporaryPath, path, kCopyReplace | kCopyWholeOrOld) == status::kOk;
  }
  DeleteFileForced(host, temporaryPath);
  return result;
}

}  // namespace

PackedDate PackArchiveDate(const DateAndTime& created) {
  const unsigned years = (static_cast<unsigned>(created.year) - 1980u) & 0x7Fu;
  return static_cast<PackedDate>((created.day & 0x1Fu) | ((created.month & 0x0Fu) << 5) |
                                 (years << 9));
}

PackedTime PackArchiveTime(const DateAndTime& created) {
  return static_cast<PackedTime>(((created.seconds / 2u) & 0x1Fu) |
                                 ((created.minutes & 0x3Fu) << 5) |
                                 ((created.hours & 0x1Fu) << 11));
}

std::int32_t FormatArchiveDate(Host& host, DateAndTime created, char* place) {
  return host.ShellFormatDateTime(PackArchiveDate(created), PackArchiveTime(created), place);
}

std::uint32_t WriteRecoveryMenuLine(Host& host, const MessageSource& messages,
                                    const char* bootDrive, std::uint32_t writeLine,
                                    const ArchiveRecord& record) {
  // The loaded string, the file's path and its temporary file's.
  ShellBlock block(host, kMenuStringCapacity + 2 * kPathBufferSize);
  if (!block) return 0;
  char* text = block.chars();
  text[0] = '\0';
  if (host.UiLoadString(messages.anchor, messages.module, kMenuStringId, kMenuStringCapacity,
                        text) <= 0)
    return 0;
  // The string stays within its buffer whatever the loader reported.
  text[kMenuStringCapacity - 1] = '\0';

  char* path = block.chars() + kMenuStringCapacity;
  char* temporaryPath = path + kPathBufferSize;
  if (!layout::BootPath(path, bootDrive, layout::kRecoveryMenu) ||
      !layout::BootPath(temporaryPath, bootDrive, layout::kRecoveryMenuTemporary))
    return 0;

  // Without the working buffer the earlier line stays.
  char* line = new (std::nothrow) char[kLineBufferSize];
  if (line == nullptr) return 0;
  const std::uint32_t length = writeLine != 0 ? ComposeLine(host, text, record.created, line) : 0;
  const std::uint32_t result = PutWholeOrOld(host, path, temporaryPath, line, length);
  delete[] line;
  return result;
}

}  // namespace vyr
