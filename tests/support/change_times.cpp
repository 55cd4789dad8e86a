/*
 * Sets a probe file's mode again and again until its change time passes that of each given path,
 * comparing seconds first and nanoseconds on a tie.
 */
#include "tests/support/change_times.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

namespace vyr::testing {
namespace {

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

void WaitForLaterChangeTimes(const std::string& probe, const std::vector<std::string>& paths) {
  WriteFile(probe, "");
  for (const std::string& path : paths) {
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    const struct timespec latest = st.st_ctim;
    // The bound turns a clock that stands still into a test failure instead of an endless loop.
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 10000000) << "the clock of change times does not move";
      ASSERT_EQ(chmod(probe.c_str(), 0600), 0) << probe;
      ASSERT_EQ(lstat(probe.c_str(), &st), 0) << probe;
      if (Later(st.st_ctim, latest)) break;
    }
  }
}

}  // namespace vyr::testing
