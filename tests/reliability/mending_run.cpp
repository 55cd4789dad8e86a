/*
 * Judges a drive by one more fault-free run: a failed run is reported alone, a finished one by
 * several checks whose problems share one list.
 */
#include "tests/reliability/mending_run.h"

#include "tests/reliability/case_runner.h"
#include "tests/reliability/state_check.h"

namespace vyr::reliability {

std::vector<std::string> MendingRunProblems(const FixtureDrive& drive) {
  const CaseOutcome next = RunCase(drive, nullptr);
  // Returns before the prefixing loop, so this message carries its own prefix.
  if (next.toolCode != 0) return {"the next clean run: " + next.how};
  std::vector<std::string> problems = CheckAfterRun(drive, {0, false});
  const auto list = testing::ReadFile(drive.OnC("VYR/ARCHIVES/VYR.KEY"));
  // A missing file and a wrong size give the same message.
  if (!list || list->size() != 133) problems.push_back("VYR.KEY is not 133 bytes");
  const auto control = testing::ReadFile(drive.OnC("VYR/BOOT/ARCHBASE.$$$"));
  if (!control || control->size() != 512) problems.push_back("ARCHBASE.$$$ is not 512 bytes");
  for (const std::string& p : CheckDesktopCopyIsTheDesktop(drive)) problems.push_back(p);
  // Must follow the last push_back, or later problems would lack the prefix.
  for (std::string& p : problems) p = "after the next clean run: " + p;
  return problems;
}

}  // namespace vyr::reliability
