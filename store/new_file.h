// Creating a small store file that appears whole or not at all.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace vyr {

// Creates `path` holding exactly `size` bytes, read-only, when nothing bears that name yet. The
// bytes go into `temporaryPath` (a name of the same directory) first; only once they are all
// written and the file is closed is it made read-only and moved into place, so a crash or a
// short write never leaves a partial file under `path`. A temporary file left by an earlier
// crash is deleted first, whatever its attributes. An existing `path` is never opened or
// touched. 1 when the file was created with all its bytes; on any failure nothing is left
// under either name that was not there before.
std::uint32_t CreateFileWhole(Host& host, const char* path, const char* temporaryPath,
                              const void* bytes, std::uint32_t size);

}  // namespace vyr
