/*
 * Makes, copies, checks and mounts ext4 images kept in ordinary files, through system calls and
 * the command-line tools. A LoopMount binds an image to a loop device and mounts it, leaving the
 * kernel to free the device once the mount is gone. Failures are thrown, except that
 * MissingPrerequisite returns its reason and CheckFileSystem the tool's exit code.
 */
#include "tests/powercut/disk_image.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/powercut/processes.h"
#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

constexpr std::size_t kBlock = 4096;

std::string Trimmed(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \n");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

void Detach(const std::string& device) {
  RunCommand({"losetup", "-d", device});
}

}  // namespace

std::string MissingPrerequisite() {
  if (geteuid() != 0) return "needs root (loop devices and mounts)";
  if (access("/dev/loop-control", R_OK | W_OK) != 0)
    return "needs loop devices (/dev/loop-control)";
  for (const char* tool : {"strace", "mkfs.ext4", "e2fsck", "losetup"}) {
    if (FindProgram(tool).empty()) return std::string("needs ") + tool;
  }
  return "";
}

// Unsharing affects the calling thread and threads it starts later, so this belongs before other
// threads exist.
void IsolateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    throw std::runtime_error(std::string("unshare of the mount namespace: ") + strerror(errno));
  }
  // The new namespace starts with the old propagation settings; without this, mounts made here
  // could still spread to the rest of the system.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error(std::string("making mounts private: ") + strerror(errno));
  }
  // Orphaned descendants now become children of this process, which can then wait for them.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void MakeExt4(const std::string& path, unsigned mebibytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The cast comes before the shift so that sizes from 4096 MiB up do not overflow 32 bits.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(mebibytes) << 20) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot create " + path);
  }
  close(fd);
  // With -F, mkfs accepts a regular file in place of a block device.
  const CommandResult made = RunCommand({"mkfs.ext4", "-q", "-F", "-I", "256", path});
  if (made.exitCode != 0) throw std::runtime_error("mkfs.ext4 failed: " + made.output);
}

std::string ReadSettled(const std::string& imagePath) {
  std::optional<std::string> previous = testing::ReadFile(imagePath);
  // A read during writes can mix old and new blocks, so two equal reads in a row are required. A
  // file that cannot be read ends the loop at once.
  for (int attempt = 0; attempt < 200 && previous; ++attempt) {
    std::optional<std::string> again = testing::ReadFile(imagePath);
    if (again == previous) return *again;
    previous = std::move(again);
  }
  throw std::runtime_error("the image " + imagePath + " never held still long enough to read");
}

void WriteSparse(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // Setting the full size first lets skipped blocks stay holes that read as zeros, even at the end
  // of the file.
  bool ok = ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  const std::string zeros(kBlock, '\0');
  for (std::size_t at = 0; ok && at < bytes.size(); at += kBlock) {
    // The last piece may be short: 10000 bytes give 4096, 4096 and 1808.
    const std::size_t n = std::min(kBlock, bytes.size() - at);
    if (bytes.compare(at, n, zeros, 0, n) == 0) continue;
    ok = pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

int CheckFileSystem(const std::string& imagePath, std::string* output) {
  // -f checks even a file system marked clean, and -p repairs what it can without asking, so the
  // image itself may change.
  const CommandResult checked = RunCommand({"e2fsck", "-f", "-p", imagePath});
  if (output != nullptr) *output = checked.output;
  return checked.exitCode;
}

LoopMount::LoopMount(const std::string& imagePath, const std::string& mountDir) : dir_(mountDir) {
  // Another process may take the free device between losetup's finding and binding it.
  CommandResult attached;
  for (int attempt = 0; attempt < 10; ++attempt) {
    attached = RunCommand({"losetup", "-f", "--show", imagePath});
    if (attached.exitCode == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  device_ = Trimmed(attached.output);
  if (attached.exitCode != 0 || device_.rfind("/dev/", 0) != 0) {
    throw std::runtime_error("losetup -f failed: " + attached.output);
  }
  // Held open until the mount holds the device, so that detaching on last close waits for it.
  const int fd = open(device_.c_str(), O_RDWR | O_CLOEXEC);
  loop_info64 info{};
  if (fd < 0 || ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
    if (fd >= 0) close(fd);
    // A throwing constructor gets no destructor call, so each failure from here on has to release
    // the device itself.
    Detach(device_);
    throw std::runtime_error("cannot open " + device_);
  }
  info.lo_flags |= LO_FLAGS_AUTOCLEAR;
  const bool autoclear = ioctl(fd, LOOP_SET_STATUS64, &info) == 0;
  mkdir(dir_.c_str(), 0755);
  // commit=1 has ext4 commit its journal every second, not at its longer default interval.
  const bool mountedNow = mount(device_.c_str(), dir_.c_str(), "ext4", 0, "commit=1") == 0;
  // Saved now because the close below may overwrite errno.
  const int mountErrno = errno;
  if (!autoclear) {
    // The device stays bound to this image until detached by hand.
    close(fd);
    if (mountedNow) umount2(dir_.c_str(), MNT_DETACH);
    Detach(device_);
    throw std::runtime_error("cannot make " + device_ + " detach itself");
  }
  close(fd);  // without a mount this last close detaches the device
  if (!mountedNow) {
    throw std::runtime_error("cannot mount " + device_ + ": " + strerror(mountErrno));
  }
  mounted_ = true;
}

// A destructor must not throw, so a mount that stays busy is detached lazily and goes away when
// its last user does.
LoopMount::~LoopMount() {
  try {
    Unmount();
  } catch (...) {
    umount2(dir_.c_str(), MNT_DETACH);
  }
}

void LoopMount::Unmount() {
  if (!mounted_) return;
  // Retries a busy mount for about two seconds (100 times 20 ms); another error ends the loop at
  // once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (umount2(dir_.c_str(), 0) == 0) {
      mounted_ = false;
      return;
    }
    if (errno != EBUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("cannot unmount " + dir_ + ": " + strerror(errno));
}

// Syncing a newly created file makes ext4 commit the running transaction, which carries other
// pending metadata changes with it. The empty mark file stays in the root of the mount.
void LoopMount::CommitJournal() {
  const std::string mark = dir_ + "/commit-mark";
  const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || fsync(fd) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot commit the journal of " + dir_);
  }
  close(fd);
}

}  // namespace vyr::powercut
