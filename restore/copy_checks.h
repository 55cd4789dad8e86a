// What the restore asks of a copy before it puts it back: the store's own record of it, never
// the live entry it is to replace (a key file edited within the two seconds of a packed time
// has the time of its copy and another size, and its copy is as good as any).
#pragma once

#include <cstdint>
#include <string>

#include "compare/store_model.h"
#include "host/host.h"

namespace vyr::restore {

// Reads the file `path` to its end; false, with `why` set, when it cannot be read or gives
// other than `size` bytes.
bool ReadsWhole(Host& host, const std::string& path, std::uint64_t size, std::string* why);

// Whether the index `keys` can say what its key files were: it is there, and its size is that
// of its count.
bool IndexIsWhole(const compare::KeyIndex& keys);

// Why the archived copy of the key entry `e` is not to be trusted: missing, of the other kind
// than the index records (a file for a directory, or the reverse), an attribute word other
// than the read-only one every copy is given, or a file that cannot be read whole; empty when
// it is as the store records it.
std::string CopyDoubt(Host& host, const compare::KeyEntry& e);

// Why CONFIG.X cannot stand in for the key-file entry of CONFIG.SYS: it is missing, another
// archive's (a run makes CONFIG.X together with the desktop copy and puts both in place in
// one swap, so an archive without a desktop copy made none), not a file, or cannot be read
// whole; empty when it can.
std::string ConfigCopyDoubt(Host& host, const compare::StoreModel& model,
                            const compare::ArchiveDirectory& archive);

}  // namespace vyr::restore
