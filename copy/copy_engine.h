// The copy engine: a file or a whole tree into a target directory under a chosen name, mapping
// names between long-name and 8.3 volumes when the drives and their naming kinds differ.
#pragma once

#include <cstdint>

#include "copy/copy_volume_info.h"
#include "host/host.h"

namespace vyr {

// Copies `source` into the existing `targetDirectory` (with or without trailing `\`) as `name`.
// `volumes` null: the engine probes the volumes itself. `restore`: a short-to-long directory
// copy takes the top directory's recorded long name. 1 on success.
std::uint32_t CopyEntry(Host& host, const char* source, const char* targetDirectory,
                        const char* name, const CopyVolumeInfo* volumes, std::uint32_t restore);
// Copies every entry of `sourceDirectory` into the existing `targetDirectory` (mapped copies).
std::uint32_t CopyDirectoryContents(Host& host, const char* sourceDirectory,
                                    const char* targetDirectory, const CopyVolumeInfo& volumes);
// Copies `source` to `<targetDirectory>\<name>`, replacing what stands there. A host status.
HostStatus CopyFileReplacing(Host& host, const char* source, const char* targetDirectory,
                             const char* name);
// 1 when the volume of `path` accepts a name too long for 8.3 (probe file ZYXWVUTSRQPONMLKJIH).
std::uint32_t SupportsLongNames(Host& host, const char* path);

}  // namespace vyr
