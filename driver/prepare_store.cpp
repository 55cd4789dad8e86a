// Phase 1: the store's directories and, when absent, its default key-file list and control file.
#include <cstring>

#include "driver/run.h"
#include "fsutil/fsutil.h"
#include "fsutil/path_builder.h"
#include "store/control_block.h"
#include "store/layout.h"
#include "store/new_file.h"

namespace vyr {
namespace {

constexpr std::size_t kDefaultListBytes = 133;

// The default key-file list for `bootDrive` in `text` (kDefaultListBytes + 1 bytes): six
// CR LF lines, nothing behind the last. Gives its length; 0 when it would not fit, which only
// a boot drive string other than `X:` could cause.
std::uint32_t BuildDefaultList(const char* bootDrive, char* text) {
  // The builder bounds any text, this one included.
  PathBuilder list(text, kDefaultListBytes + 1);
  for (const char* line : {"VYR.INI", "VYRSYS.INI", "\\CONFIG.SYS", "\\STARTUP.CMD",
                           "\\AUTOEXEC.BAT", "\\VYRINIT.CMD"}) {
    list.Append("KEYFILE:");
    // The two profiles carry no drive; the start-up files lie on the boot drive.
    if (line[0] == '\\') list.Append(bootDrive);
    list.Append(line);
    list.Append("\r\n");
  }
  return list.ok() ? static_cast<std::uint32_t>(list.length()) : 0;
}

}  // namespace

std::uint32_t PrepareArchiveStore(Host& host, char* bootDrive) {
  QueryBootDriveString(host, bootDrive);

  // Three path buffers and the list's text, on the stack: the boot drive string is always two
  // characters, and a shortage of memory must not keep this phase from creating the boot
  // directory that the recovery menu line of phase 2 is written into.
  char store[kPathBufferSize];
  char path[kPathBufferSize];
  char temporary[kPathBufferSize];
  char text[kDefaultListBytes + 1];

  if (layout::StorePath(store, bootDrive) && CreatePath(host, store) != 0) {
    if (layout::StorePath(path, bootDrive, layout::kCurrentDirectory)) CreatePath(host, path);

    // Written under a temporary name and moved into place whole, so that a crash or a full
    // disk never leaves a partial list that every later run would keep.
    const std::uint32_t length = BuildDefaultList(bootDrive, text);
    if (length != 0 && layout::StorePath(path, bootDrive, layout::kDefaultKeyList) &&
        layout::StorePath(temporary, bootDrive, layout::kDefaultKeyListTemporary)) {
      CreateFileWhole(host, path, temporary, text, length);
    }
  }

  if (!layout::BootPath(path, bootDrive) || CreatePath(host, path) == 0) return 1;
  return CreateControlBlock(host, bootDrive);
}

}  // namespace vyr
