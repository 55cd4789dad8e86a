// Steps of a test run as an ordinary user: a root test forks a child that switches to user and
// group 65534 and reports through its exit status which step failed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vyr::testing {

constexpr uid_t kOrdinaryUser = 65534;

// A place under /tmp that the ordinary user can reach wherever the checkout, the build and
// $TMPDIR lie (a clone inside a 0700 directory, such as root's home, is out of its reach): the
// place is root's and open to all (mode 0755), its drive directory belongs to the user, and the
// programs it runs are copies inside it. Made and used by root only.
class OrdinaryUserPlace {
 public:
  OrdinaryUserPlace();  // throws std::runtime_error when it cannot be made

  // A directory that the ordinary user owns, for its drives.
  const std::string& drive() const { return drive_; }
  // Copies the program at `path` into the place, mode 0755 and root's; gives the copy's path.
  std::string AddProgram(const std::string& path);
  // Why the ordinary user cannot use the place (search it, write in the drive directory, run
  // each program added); empty when it can. A test skips with this reason.
  std::string WhyUnusable() const;
  // Runs `steps` in a forked child as the ordinary user, with / as its working directory (the
  // test's own may be out of its reach); gives the child's exit status (0 when every step passed,
  // else the number of the step that failed), 100 when the switch failed, -1 when the child did not
  // exit.
  int RunAsOrdinaryUser(const std::function<int()>& steps) const;

 private:
  TempDir place_;
  std::string drive_;
  std::vector<std::string> programs_;
};

}  // namespace vyr::testing
