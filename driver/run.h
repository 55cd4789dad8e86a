// The tool's run: the two phases and what they share.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "store/recovery_menu.h"

namespace vyr {

// Fills `bootDrive` (3 bytes) with the boot drive's letter, ':' and a zero byte; C when the
// host cannot tell.
void QueryBootDriveString(Host& host, char* bootDrive);

// Phase 1: fills the boot drive string and creates what is missing of the store. Gives the
// control file's creation result when the boot directory exists, else 1; the run ignores it.
std::uint32_t PrepareArchiveStore(Host& host, char* bootDrive);

// Phase 2: records the original archive. 1 when its record was stored in the catalogue.
std::uint32_t CreateOriginalArchive(Host& host, const MessageSource& messages,
                                    const char* bootDrive);
// Writes the active desktop's path into `buffer` (260 bytes), else `<boot>\DESKTOP`.
void QueryDesktopPath(Host& host, const char* bootDrive, char* buffer, std::uint32_t size);
// Copies the desktop tree as `<storeDirectory>\<archiveName>\DESKTOP`. 1 on success.
std::uint32_t CopyDesktopIntoArchive(Host& host, const char* desktopPath,
                                     const char* storeDirectory, const char* archiveName);

// The whole run: window system, message module, both phases. Gives the exit code, 0 or 1.
int RunMkArchive(Host& host);

}  // namespace vyr
