// What a run may leave on a fixture drive, whatever failed and wherever it stopped.
#pragma once

#include <string>
#include <vector>

#include "tests/reliability/fixture_drive.h"

namespace vyr::reliability {

struct RunExpectations {
  // The tool's exit code.
  int exitCode = 0;
  // The fault hit the recovery-line step itself, which may then leave the line short or absent
  // although the run succeeds.
  bool recoveryStepFaulted = false;
  // The process was ended at a chosen call: exactly one whole archive must stand, the
  // earlier or the new, whatever the exit code says.
  bool crashed = false;
};

// Problems with the drive after a run, empty when it is in a state the tool allows:
// - the catalogue is the original byte for byte, or records 3, 5 and one new record of id 0
//   (whole, in that order); when it is missing, ARCHIVES.BAK holds exactly the latter;
// - VYR.KEY and ARCHBASE.$$$ are absent or whole;
// - a failed run (exit code 1, the catalogue in place) leaves 0X and CONFIG.X as they were
//   before it, entry for entry, and no working directory 0$; a crashed one leaves exactly one
//   whole archive, the earlier or the new;
// - exit code 0: the new record is stored, KEYS.$$$ matches the key files and their copies,
//   CONFIG.X is complete and the desktop copy holds the desktop's files (a mapped copy may pass
//   over files it cannot copy; when CONFIG.SYS is not listed, both are as before the run), the
//   recovery line is whole (unless its own step was hit);
// - the recovery file is absent, as before the run, or a prefix of a well-formed line;
// - nothing outside the drives changed.
std::vector<std::string> CheckAfterRun(const FixtureDrive& drive, const RunExpectations& expect);

// Desktop files that a successful mapped copy passed over (it copies what it can).
std::size_t MissingDesktopFiles(const FixtureDrive& drive);

// After a clean run: the desktop copy holds exactly the desktop as it stands (a probe file an
// earlier run could not delete included), every file with its bytes, every folder, under its
// own name or, when the copy maps names, under the long name it records; nothing of an earlier
// copy is left and no two entries give one long name.
std::vector<std::string> CheckDesktopCopyIsTheDesktop(const FixtureDrive& drive);

// True when the run left no ARCHIVES.$$$ (stopped between deleting it and the rename).
bool CatalogueMissing(const FixtureDrive& drive);

// 0X and CONFIG.X are the earlier archive's, entry for entry (absent without one).
std::vector<std::string> CheckEarlierArchiveStands(const FixtureDrive& drive);

// CONFIG.X and the desktop copy are as before the run: absent, or the earlier archive's (the
// earlier desktop copy may also be gone).
std::vector<std::string> CheckCopiesNotMade(const FixtureDrive& drive);

// Joins problems into one message.
std::string Join(const std::vector<std::string>& problems);

}  // namespace vyr::reliability
