// Phase 1: the store's directories and, when absent, its default key-file list and control file.
#include <cstring>
#include <string_view>

#include "driver/run.h"
#include "fsutil/fsutil.h"
#include "store/control_block.h"
#include "store/new_file.h"

namespace vyr {
namespace {

constexpr std::size_t kDefaultListBytes = 133;

// The default key-file list for `bootDrive`: six CR LF lines, nothing behind the last. Gives
// its length.
std::uint32_t BuildDefaultList(const char* bootDrive, char* text) {
  text[0] = '\0';
  for (const char* line : {"VYR.INI", "VYRSYS.INI", "\\CONFIG.SYS", "\\STARTUP.CMD",
                           "\\AUTOEXEC.BAT", "\\VYRINIT.CMD"}) {
    std::strcat(text, "KEYFILE:");
    // The two profiles carry no drive; the start-up files lie on the boot drive.
    if (line[0] == '\\') std::strcat(text, bootDrive);
    std::strcat(text, line);
    std::strcat(text, "\r\n");
  }
  return static_cast<std::uint32_t>(std::strlen(text));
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
  std::strcpy(store, bootDrive);
  std::strcat(store, "\\VYR\\ARCHIVES");

  if (CreatePath(host, store) != 0) {
    std::strcpy(path, store);
    std::strcat(path, "\\CURRENT");
    CreatePath(host, path);

    // Written under a temporary name and moved into place whole, so that a crash or a full
    // disk never leaves a partial list that every later run would keep.
    std::strcpy(path, store);
    std::strcat(path, "\\VYR.KEY");
    std::strcpy(temporary, store);
    std::strcat(temporary, "\\VYRKEY.$$T");
    const std::uint32_t length = BuildDefaultList(bootDrive, text);
    CreateFileWhole(host, path, temporary, text, length);
  }

  std::strcpy(path, bootDrive);
  std::strcat(path, "\\VYR\\BOOT");
  if (CreatePath(host, path) == 0) return 1;
  return CreateControlBlock(host, bootDrive);
}

}  // namespace vyr
