// The checks of `--verify`: what a user relies on when the store is to bring a system back.
#pragma once

#include <string>
#include <vector>

#include "compare/store_model.h"

namespace vyr::compare {

// One line of the verification: the file it concerns and what was found, in code-page bytes.
struct Finding {
  std::string file;
  std::string what;
};

struct Verification {
  std::vector<Finding> problems;  // something a user relies on is missing or wrong
  std::vector<Finding> changed;   // key files changed (or gone) since they were archived
  // Working entries an ended run left in the store's directories (WorkingEntriesOfStore): no
  // problem, the next run that changes the drive removes them.
  std::vector<Finding> workingEntries;
};

// Checks that:
// - the catalogue exists, is a whole number of records and holds exactly one record of id 0;
// - the catalogue is no larger than the inspector judges (kMaxCatalogueRecords);
// - every archive directory a record names exists; each archive's KEYS.$$$ exists and is
//   2 + 525 n bytes for its count n; no entry is all zeros; every archived copy it records
//   exists with the attribute word read-only alone (0x01), and is as large as its key file
//   when their last-write times are the same; every key file that exists has a copy;
// - when the key-file lists name <boot>\CONFIG.SYS, CONFIG.X and the desktop copy exist;
// - the recovery menu file, when present, holds one well-formed line (and is small enough to
//   be judged).
// Key files whose size or last-write time differ from their copy's are listed as changed.
Verification Verify(const StoreModel& model);

// The catalogue's problems among those, in the same words. `backupNote`: also that
// ARCHIVES.$$$ is missing while ARCHIVES.BAK holds the catalogue (whose records are whole).
std::vector<Finding> CatalogueProblems(const StoreModel& model, bool backupNote);

// Why an index is not to be relied on ("missing", "10 bytes, but its count of 3 entries needs
// 1577", ...); empty when it is (KeyIndex::Trusted).
std::string KeyIndexProblem(const KeyIndex& keys);

}  // namespace vyr::compare
