// The clean run that follows a faulted or interrupted one on the same drive, and what it must
// leave: whatever the run before it left, the next one makes the whole archive of the desktop
// as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/reliability/fixture_drive.h"

namespace vyr::reliability {

// Runs the tool once more on `drive`, without faults, and gives its problems, each prefixed
// "after the next clean run: ": an exit code other than 0; a store other than a finished run
// leaves (CheckAfterRun with exit code 0); VYR.KEY or ARCHBASE.$$$ missing or not whole; a
// desktop copy that is not exactly the desktop (CheckDesktopCopyIsTheDesktop).
std::vector<std::string> MendingRunProblems(const FixtureDrive& drive);

// The sweeps of failing calls, short writes and allocation failures follow every faulted run
// with a clean one, except under the sanitizers, which make each run several times slower:
// there every third (each faulted run is still judged, and the crash sweep mends every crash).
#if VYR_SWEEP_SANITIZED
inline constexpr std::uint64_t kMendEvery = 3;
#else
inline constexpr std::uint64_t kMendEvery = 1;
#endif

}  // namespace vyr::reliability
