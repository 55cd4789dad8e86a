// The run lock: an advisory flock on a drive's Linux root, held by this host until it ends.
// When another program holds it, the kernel's table of locks (/proc/locks) tells which
// processes hold locks on that directory, and each one's command line its program.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"

namespace vyr::linuxhost {
namespace {

// The program process `pid` runs: the last name of its first argument.
std::string ProgramOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  if (first.empty()) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, first);
  }
  const std::size_t slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

// The programs that hold flocks on the directory `fd`, e.g. "vyr-mkarchive (process 4711)";
// empty when the table cannot tell.
std::string LockHolders(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "";
  std::ifstream locks("/proc/locks");
  std::vector<long> pids;
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:123456 0 EOF"; a waiter's line has "->" first.
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;
    fields >> advisory >> mode >> pid >> where;
    if (kind != "FLOCK" || pid <= 0) continue;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) != 3) continue;
    if (inode != st.st_ino || deviceMajor != major(st.st_dev) || deviceMinor != minor(st.st_dev))
      continue;
    if (pid == getpid()) continue;
    bool seen = false;
    for (long p : pids) seen = seen || p == pid;
    if (!seen) pids.push_back(pid);
  }
  std::string holders;
  for (long pid : pids) {
    const std::string program = ProgramOf(pid);
    holders += (holders.empty() ? "" : ", ") +
               (program.empty() ? std::string("a program") : program) + " (process " +
               std::to_string(pid) + ")";
  }
  return holders;
}

}  // namespace

HostStatus LinuxHost::TakeRunLock(unsigned drive, bool exclusive, std::string* holder) {
  FileState& fs = *files_;
  if (drive == 0) drive = config_.bootDrive != 0 ? config_.bootDrive : 3;
  const Drive* d = fs.DriveNumbered(drive);
  const std::string name = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
  if (d == nullptr) return status::kInvalidDrive;
  const std::string& root = config_.drives[drive - 1].root;
  // An open of its own, so that the lock belongs to this host alone.
  UniqueFd fd(openat(d->root->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = fd.valid() ? 0 : errno;
  if (fd.valid()) {
    while (flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
  }
  if (error == EWOULDBLOCK) {
    const std::string holders = LockHolders(fd.get());
    if (holder != nullptr) *holder = holders;
    fs.notes.Note("run lock: drive " + name + " (" + root + ") is " +
                  (exclusive ? "in use by " : "locked by ") +
                  (holders.empty() ? std::string("another program") : holders) +
                  "; nothing is done");
    return status::kSharingViolation;
  }
  if (error != 0) {
    fs.notes.Note("run lock: drive " + name + " (" + root + ") cannot be locked (" +
                  std::strerror(error) + "); nothing is done");
    return StatusFromErrno(error);
  }
  fs.notes.Note(std::string("run lock: drive ") + name + " (" + root + ") locked " +
                (exclusive ? "exclusive" : "shared"));
  fs.runLock = std::move(fd);
  return status::kOk;
}

void LinuxHost::RemoveLeftovers() { files_->works.SweepOnce(); }

}  // namespace vyr::linuxhost
