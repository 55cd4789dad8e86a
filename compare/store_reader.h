// Reading one drive's archive store through the host, with reading operations alone.
#pragma once

#include "compare/store_model.h"
#include "host/host.h"

namespace vyr::compare {

enum class ReadOutcome {
  kRead,            // the model is filled (see model.readErrors for what could not be read)
  kDriveNotMapped,  // the drive does not exist
  kNoStore,         // neither \VYR\ARCHIVES nor \VYR\BOOT exists on the drive
};

// The drive the tool works on when none is named: the boot drive, or C when the host cannot
// tell it (as the tool itself does).
char BootDriveLetter(Host& host);

// Reads the store of drive `letter` (A-Z) into `model`: the control file, the catalogue (or a
// lone ARCHIVES.BAK), the key-file lists read as the tool reads them, every archive directory
// that a record names or that holds a KEYS.$$$, with its index, its copies and its desktop
// tree, CONFIG.X and the recovery menu file.
ReadOutcome ReadStore(Host& host, char letter, StoreModel* model);

}  // namespace vyr::compare
