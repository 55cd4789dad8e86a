// Which archive of the store is the original archive: the one that --verify checks, --diff
// compares and vyr-restore puts back.
#pragma once

#include "compare/store_model.h"

namespace vyr::compare {

// The record of id 0, the first when there are several; null when the catalogue holds none.
const CatalogueRecord* OriginalRecord(const StoreModel& model);

// The directory the record of id 0 names (null when it names none), or without such a record
// the tool's own 0X (null when the store has none).
const ArchiveDirectory* OriginalArchive(const StoreModel& model);

}  // namespace vyr::compare
