// Carrying out a plan on the live drives. Every file comes back whole or not at all: it is
// copied beside its place under a name no drive shows, given its word and attributes there,
// put on stable storage and only then renamed over the live one (HostCopyFiles, in batches on
// the copy threads); a directory that comes back whole where no name is mapped is one
// whole-or-old tree copy. Directories are created, and their words and attributes set, before
// the files below them. Entries the archive does not hold are removed first, and only with
// --remove-added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/store_model.h"
#include "display/progress_line.h"
#include "host/host.h"
#include "restore/plan.h"

namespace vyr::restore {

enum class Outcome {
  kNone,     // nothing was to be done (kept, or only shown)
  kDone,     // restored, or removed
  kFailed,   // it, or an entry below it, could not be
  kRefused,  // the plan refused it
};

// One entry that could not be restored (or removed): its live path, the host's status (0 when
// it failed before any host call, `what` saying why), and what was being done.
struct Failure {
  std::string path;
  HostStatus status = status::kOk;
  std::string what;
};

struct Applied {
  std::vector<Outcome> outcomes;  // one per action of the plan
  std::vector<Failure> failures;
  std::uint64_t entries = 0;  // entries written: files copied, directories made or set
  std::uint64_t bytes = 0;    // bytes of the files copied
  std::uint64_t removed = 0;  // entries removed
};

// Carries out `plan` through `host`, which changes the live drives; `model` is the store it
// was planned from (its desktop tree names what a directory holds). `progress` may be null; it
// is told the plan's totals before the first copy.
Applied Apply(Host& host, const Plan& plan, const compare::StoreModel& model,
              display::ProgressLine* progress);

}  // namespace vyr::restore
