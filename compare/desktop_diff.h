// --diff of the desktop: the live desktop tree against the archive's desktop copy. Each live
// directory is listed in the host's search order and each of its entries matched with the
// archive's entry of the name the copy gave it (copy_naming.h); an archive entry that no live
// entry took is removed, a live entry whose name the archive lacks is added, or not held with
// the reason when the copy could not hold it.
#pragma once

#include <string>

#include "compare/copy_naming.h"
#include "compare/diff_reading.h"
#include "compare/store_model.h"
#include "host/host_setup.h"

namespace vyr::compare {

// How the copy engine copies a tree from `sourcePath` into the store `storeDirectory`: one host
// copy, or mapped between the naming kinds of the two drives.
CopyKind TreeCopyKind(const HostSetup& setup, const std::string& sourcePath,
                      const std::string& storeDirectory);
// "plain", "long names to 8.3" or "8.3 names to long".
const char* CopyKindName(CopyKind kind);

// Compares the live directory `livePath`, an existing directory of a mapped drive, with its
// archived copy `archived` (read as `node`), made as `kind` says: the entries below them, not
// the two directories themselves.
void DiffTree(DiffReading& reading, const HostSetup& setup, CopyKind kind,
              const std::string& livePath, const std::string& archived, const TreeNode& node);

// Compares the live desktop `desktopPath` with the desktop copy of `archive`, an archive of
// the store `storeDirectory`. Sets *copyKind to how the copy mapped names.
void DiffDesktop(DiffReading& reading, const HostSetup& setup, const std::string& desktopPath,
                 const ArchiveDirectory& archive, const std::string& storeDirectory,
                 std::string* copyKind);

}  // namespace vyr::compare
