// How a new original archive takes the earlier one's place without a moment at which neither
// stands whole.
//
// The run builds the new archive in the working directory `0$` of the store: key-file
// copies, KEYS.$$$, the desktop copy and, when CONFIG.SYS is listed, the new CONFIG.X. Nothing
// of the earlier archive changes meanwhile. Then, in this order, each step one rename:
//   1. `0$` and `0X` swap (HostExchange; HostMove on a first run). From here the new
//      archive stands, its CONFIG.X still inside `0X`, and the earlier lies in `0$`.
//   2. the earlier `\VYR\BOOT\CONFIG.X` moves into `0$` beside the rest of the earlier
//      archive, and
//   3. the new one moves from `0X` to `\VYR\BOOT\CONFIG.X`.
// A `0X\CONFIG.X` is thus the new archive's CONFIG.X on its way: whoever finds one (the next
// run, the readers) takes it as the archive's. The catalogue record and the recovery line
// follow; `0$` is removed last.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace vyr {

struct ArchivePaths {
  char archive[kPathBufferSize];        // <boot>\VYR\ARCHIVES\0X
  char working[kPathBufferSize];        // <boot>\VYR\ARCHIVES\0$
  char workingConfig[kPathBufferSize];  // <boot>\VYR\ARCHIVES\0$\CONFIG.X
  char pendingConfig[kPathBufferSize];  // <boot>\VYR\ARCHIVES\0X\CONFIG.X
  char liveConfig[kPathBufferSize];     // <boot>\VYR\BOOT\CONFIG.X
};

// Whether a folder of an archive directory is one of the archive's own entries: its desktop
// copy, a key directory's copy (a hexadecimal name of at most four digits), or `.`/`..`. Other
// folders stay in `0X` from one archive to the next.
bool IsArchiveOwnFolder(const char* name);

// Fills every path from the boot drive string; false when one does not fit.
bool FillArchivePaths(const char* bootDrive, ArchivePaths* paths);

// Ends what a cut run left: a CONFIG.X on its way is put in place, and the working directory
// goes, after the folders that the earlier archive held beside its own entries are carried
// into `0X`. True when no working directory is left.
bool ClearCutRun(Host& host, const ArchivePaths& paths);

// What SwapInNewArchive changed, for UndoSwap.
struct SwapDone {
  bool swapped = false;        // step 1
  bool hadEarlier = false;     // there was a `0X` to swap with (else it was a move)
  bool keptEarlierConfig = false;  // step 2
  bool placedConfig = false;   // step 3
};

// Steps 1 to 3 (2 and 3 only when `withConfig`). On a failure it undoes what it did and gives
// false; *done tells what stands.
bool SwapInNewArchive(Host& host, const ArchivePaths& paths, bool withConfig, SwapDone* done);

// Puts the earlier archive back in its place and removes the new one. Stops at a step that
// fails: what stands then is one whole archive, which the next run's ClearCutRun ends.
void UndoSwap(Host& host, const ArchivePaths& paths, const SwapDone& done);

// Removes the earlier archive from `0$` once the new one is recorded, carrying the folders
// it held beside its own entries into the new `0X`. Failures are left to the next run.
void DropEarlierArchive(Host& host, const ArchivePaths& paths);

}  // namespace vyr
