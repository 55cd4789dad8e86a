// The working entries (copies under way, diff.h) that an ended run left in the store's own
// directories, for --verify: the store directory, the boot directory and each archive
// directory, each listed once on the Linux side.
#pragma once

#include <vector>

#include "compare/store_model.h"
#include "compare/verify.h"
#include "host/host.h"
#include "host/host_setup.h"

namespace vyr::compare {

// One finding per working entry: its VYR directory's path with its Linux name appended.
std::vector<Finding> WorkingEntriesOfStore(Host& host, const HostSetup& setup,
                                           const StoreModel& model);

}  // namespace vyr::compare
