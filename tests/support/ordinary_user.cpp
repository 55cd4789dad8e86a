/*
 * Sets up a directory tree that an unprivileged user can reach and runs test steps there in a
 * forked child that has given up root. Programs are copied in after construction, and the
 * usability check goes through the same identity switch as the real steps, so it meets the same
 * permissions. Only the exit status comes back from the child: what the steps change in memory is
 * lost to the parent.
 */
#include "tests/support/ordinary_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace vyr::testing {
namespace fs = std::filesystem;

namespace {
constexpr int kSwitchFailed = 100;
}  // namespace

// /tmp rather than $TMPDIR: a private $TMPDIR is exactly what the user might not reach.
OrdinaryUserPlace::OrdinaryUserPlace() : place_("/tmp"), drive_(place_ / "drive") {
  // The place starts out closed to other users, as mkdtemp makes it 0700, hence the chmod.
  if (chmod(place_.path().c_str(), 0755) != 0 || mkdir(drive_.c_str(), 0700) != 0 ||
      chown(drive_.c_str(), kOrdinaryUser, kOrdinaryUser) != 0) {
    throw std::runtime_error("cannot make a place for the ordinary user under /tmp");
  }
}

std::string OrdinaryUserPlace::AddProgram(const std::string& path) {
  const std::string copy = place_ / fs::path(path).filename().string();
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod " + copy);
  programs_.push_back(copy);
  return copy;
}

int OrdinaryUserPlace::RunAsOrdinaryUser(const std::function<int()>& steps) const {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups must go before the user: once setuid has dropped root, the process may no longer
    // change them.
    if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 || setuid(kOrdinaryUser) != 0 ||
        chdir("/") != 0) {
      _exit(kSwitchFailed);
    }
    // _exit skips the exit handlers and buffered output inherited from the test process.
    _exit(steps());
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

std::string OrdinaryUserPlace::WhyUnusable() const {
  // Step 1 is the place, 2 the drive directory, 3 and on the programs in the order added.
  const int failed = RunAsOrdinaryUser([this]() -> int {
    if (access(place_.path().c_str(), X_OK) != 0) return 1;
    if (access(drive_.c_str(), R_OK | W_OK | X_OK) != 0) return 2;
    for (std::size_t i = 0; i < programs_.size(); ++i) {
      if (access(programs_[i].c_str(), X_OK) != 0) return static_cast<int>(3 + i);
    }
    return 0;
  });
  const std::string user = "user " + std::to_string(kOrdinaryUser);
  if (failed == 0) return "";
  if (failed == 1) return user + " cannot reach " + place_.path();
  if (failed == 2) return user + " cannot write in its own " + drive_;
  // Status 3 + i stands for programs_[i]: with two programs, 4 names the second and 5 falls
  // through to the last message.
  if (failed >= 3 && static_cast<std::size_t>(failed - 3) < programs_.size()) {
    return user + " cannot run " + programs_[static_cast<std::size_t>(failed - 3)];
  }
  return "cannot switch to " + user + " (child status " + std::to_string(failed) + ")";
}

}  // namespace vyr::testing
