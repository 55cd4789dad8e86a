// The change times (Linux ctime) of files, for tests of what a copy makes of a file that
// changed, or did not, since an earlier copy of it was made.
#pragma once

#include <string>
#include <vector>

namespace vyr::testing {

// Waits until a change made from now on gets a later change time than each of `paths` has:
// the kernel's clock of change times moves in ticks of a few milliseconds, so a file changed
// right after another may get the same time. `probe` is a file made for it, changed (its mode
// set again) to read that clock. A test failure when the clock does not move.
void WaitForLaterChangeTimes(const std::string& probe, const std::vector<std::string>& paths);

}  // namespace vyr::testing
