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

// Composes the line in `line` and writes it in one write. 1 when all of it was written.
std::uint32_t WriteLine(Host& host, FileHandle file, const char* text, DateAndTime created,
                        char* line) {
  std::strcpy(line, "   0");
  std::strcat(line, text);
  FormatArchiveDate(host, created, line + std::strlen(line));
  std::strcat(line, "\r\n");
  const auto length = static_cast<std::uint32_t>(std::strlen(line));
  return WriteAll(host, file, line, length) ? 1 : 0;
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
  // The loaded string and the file's path.
  ShellBlock block(host, kMenuStringCapacity + kPathBufferSize);
  if (!block) return 0;
  char* text = block.chars();
  text[0] = '\0';
  if (host.UiLoadString(messages.anchor, messages.module, kMenuStringId, kMenuStringCapacity,
                        text) <= 0)
    return 0;
  // The string stays within its buffer whatever the loader reported.
  text[kMenuStringCapacity - 1] = '\0';

  char* path = block.chars() + kMenuStringCapacity;
  if (!layout::BootPath(path, bootDrive, layout::kRecoveryMenu)) return 0;

  // The file is read-only after every earlier write.
  DeleteFileForced(host, path);
  FileHandle file = 0;
  std::uint32_t action = 0;
  if (host.HostOpen(path, kReplaceIfExists | kCreateIfNew, kAccessReadWrite | kDenyNone, &file,
                    &action) != status::kOk)
    return 0;

  std::uint32_t result = 1;
  char* line = new (std::nothrow) char[kLineBufferSize];
  if (line == nullptr) {
    result = 0;
  } else {
    if (writeLine != 0) result = WriteLine(host, file, text, record.created, line);
    delete[] line;
  }
  host.HostClose(file);
  SetReadOnly(host, path);
  return result;
}

}  // namespace vyr
