// --dump PATH: the bytes of the original archive's copy of one file, written out as they are.
// The file is named by its live VYR path (a key file, or an entry of the desktop, in any letter
// case; a long name the copy mapped to 8.3 finds its 8.3 copy) or by its path in the archive.
#pragma once

#include <cstdio>
#include <string>

#include "compare/store_model.h"
#include "host/host.h"
#include "host/host_setup.h"

namespace vyr::inspector {

// Writes the copy's bytes to `out`; 0 when they all went out, else 2 with one line on `err`:
// the archive holds no such file, the copy fails the check --verify applies to it (a key
// file's copy: there, read-only alone, as large as its key file of the same time), or it does
// not give the bytes its listing recorded. `host` only reads; `path` is UTF-8.
int DumpArchivedFile(Host& host, const HostSetup& setup, const compare::StoreModel& model,
                     const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace vyr::inspector
