// Key paths that name directories: their copies read as trees, and each compared with its live
// directory as --diff compares the desktop copy with the desktop (compare/desktop_diff.h), so
// that a key directory comes back as the tree the run copied.
#pragma once

#include <string>
#include <vector>

#include "compare/diff.h"
#include "compare/store_model.h"
#include "host/host.h"
#include "host/host_setup.h"
#include "restore/plan.h"

namespace vyr::restore {

// Reads the copy `path` (a directory, `info` its status) with everything below it; what
// cannot be read goes to `readErrors` ("PATH: ...").
KeyTree ReadKeyTree(Host& host, const std::string& path, const FileStatus& info,
                    std::vector<std::string>* readErrors);

// Compares the live directory `livePath` (drive-qualified) with `tree`, a copy in the archive
// `archivePath` of the store `storeDirectory`; `tree` is lent to the comparison and given
// back. Without `keepMatches` the result's `matched` stays empty.
compare::DiffResult CompareKeyTree(Host& host, const HostSetup& setup,
                                   const std::string& storeDirectory,
                                   const std::string& archivePath, KeyTree& tree,
                                   const std::string& livePath, bool keepMatches);

// The mapping that the comparison's copy kind names.
Mapping MappingOf(const std::string& copyKind);

}  // namespace vyr::restore
