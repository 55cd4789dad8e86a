// The recovery menu file `\VYR\BOOT\ALTF1MID.SCR`: one line offering the original archive.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "store/catalogue.h"

namespace vyr {

// The window-system anchor and message module the line's text is loaded with.
struct MessageSource {
  UiAnchor anchor = 0;
  ModuleHandle module = 0;
};

// Writes "   0" + string 1809 + the record's `created` date and time + CR LF. 1 when the line
// was written in full.
std::uint32_t WriteRecoveryMenuLine(Host& host, const MessageSource& messages,
                                    const char* bootDrive, std::uint32_t writeLine,
                                    const ArchiveRecord& record);
// Packs `created` into a PackedDate and a PackedTime and has the shell format them at `place`.
std::int32_t FormatArchiveDate(Host& host, DateAndTime created, char* place);
// The packing FormatArchiveDate hands to the shell.
PackedDate PackArchiveDate(const DateAndTime& created);
PackedTime PackArchiveTime(const DateAndTime& created);

}  // namespace vyr
