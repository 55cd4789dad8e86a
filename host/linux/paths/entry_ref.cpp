#include "host/linux/paths/entry_ref.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {
namespace {

// The kernel's attribute calls by directory and name (Linux 6.13 on). The C library of the
// build may not know them yet; their numbers are those of the common system call table.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__i386__) || \
    defined(__arm__)
constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;
constexpr long kListXattrAt = 465;
constexpr long kRemoveXattrAt = 466;
constexpr bool kAtCallsKnown = true;
#else
constexpr long kSetXattrAt = -1;
constexpr long kGetXattrAt = -1;
constexpr long kListXattrAt = -1;
constexpr long kRemoveXattrAt = -1;
constexpr bool kAtCallsKnown = false;
#endif

// The argument block of getxattrat and setxattrat.
struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};
static_assert(sizeof(XattrArgs) == 16);

std::uint64_t Address(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// A buffer size as the argument block takes it (values are far smaller anyway).
std::uint32_t Size32(std::size_t size) {
  return size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
}

// Whether the kernel has the calls: asked of a descriptor that cannot be open, it answers
// EBADF; a kernel without them (or a filter refusing them) answers otherwise.
bool ProbeAtCalls() {
  if (!kAtCallsKnown) return false;
  char value[1] = {};
  XattrArgs args{Address(value), sizeof value, 0};
  const long r = syscall(kGetXattrAt, -1, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, "user.x", &args,
                         sizeof args);
  return r < 0 && errno == EBADF;
}

std::atomic<int>& AtCallsSetting() {
  static std::atomic<int> setting{ProbeAtCalls() ? 1 : 0};
  return setting;
}

std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Runs `op`; when it fails with EACCES and the owner lacks write permission, runs it again
// with that permission given for the moment.
template <typename Op>
int Lifting(const EntryRef& ref, mode_t mode, Op op) {
  int r = op();
  if (r == 0 || errno != EACCES || (mode & S_IWUSR) != 0) return r;
  if (ref.Chmod((mode & 07777) | S_IWUSR) != 0) {
    errno = EACCES;
    return -1;
  }
  r = op();
  const int error = errno;
  ref.Chmod(mode & 07777);
  errno = error;
  return r;
}

}  // namespace

bool EntryRef::AtCallsInUse() {
  return AtCallsSetting().load(std::memory_order_relaxed) != 0;
}

void EntryRef::UseAtCalls(bool on) {
  AtCallsSetting().store(on && ProbeAtCalls() ? 1 : 0, std::memory_order_relaxed);
}

EntryRef EntryRef::OfFd(int fd) {
  EntryRef ref;
  ref.fd_ = fd;
  return ref;
}

EntryRef EntryRef::At(int dirFd, std::string_view name) {
  EntryRef ref;
  ref.dirFd_ = dirFd;
  ref.name_.assign(name);
  return ref;
}

std::string EntryRef::ProcPath() const {
  std::string path = ProcPathOf(dirFd_);
  path += '/';
  path += name_;
  return path;
}

ssize_t EntryRef::GetXattr(const char* key, void* value, std::size_t size) const {
  if (fd_ >= 0) return fgetxattr(fd_, key, value, size);
  if (AtCallsInUse()) {
    XattrArgs args{Address(value), Size32(size), 0};
    return static_cast<ssize_t>(
        syscall(kGetXattrAt, dirFd_, name_.c_str(), AT_SYMLINK_NOFOLLOW, key, &args, sizeof args));
  }
  return lgetxattr(ProcPath().c_str(), key, value, size);
}

int EntryRef::SetXattr(const char* key, const void* value, std::size_t size) const {
  if (fd_ >= 0) return fsetxattr(fd_, key, value, size, 0);
  if (AtCallsInUse()) {
    XattrArgs args{Address(value), Size32(size), 0};
    return static_cast<int>(
        syscall(kSetXattrAt, dirFd_, name_.c_str(), AT_SYMLINK_NOFOLLOW, key, &args, sizeof args));
  }
  return lsetxattr(ProcPath().c_str(), key, value, size, 0);
}

int EntryRef::RemoveXattr(const char* key) const {
  if (fd_ >= 0) return fremovexattr(fd_, key);
  if (AtCallsInUse()) {
    return static_cast<int>(
        syscall(kRemoveXattrAt, dirFd_, name_.c_str(), AT_SYMLINK_NOFOLLOW, key));
  }
  return lremovexattr(ProcPath().c_str(), key);
}

ssize_t EntryRef::ListXattrs(char* buffer, std::size_t size) const {
  if (fd_ >= 0) return flistxattr(fd_, buffer, size);
  if (AtCallsInUse()) {
    return static_cast<ssize_t>(
        syscall(kListXattrAt, dirFd_, name_.c_str(), AT_SYMLINK_NOFOLLOW, buffer, size));
  }
  return llistxattr(ProcPath().c_str(), buffer, size);
}

int EntryRef::Chmod(mode_t mode) const {
  if (fd_ >= 0) return fchmod(fd_, mode);
  // Pin the entry itself without following a link, then change it through its descriptor.
  UniqueFd pinned(openat(dirFd_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!pinned.valid()) return -1;
  struct stat st;
  if (fstat(pinned.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return chmod(ProcPathOf(pinned.get()).c_str(), mode);
}

int EntryRef::SetXattrLifting(const char* key, const void* value, std::size_t size,
                              mode_t mode) const {
  return Lifting(*this, mode, [&] { return SetXattr(key, value, size); });
}

int EntryRef::RemoveXattrLifting(const char* key, mode_t mode) const {
  return Lifting(*this, mode, [&] { return RemoveXattr(key); });
}

}  // namespace vyr::linuxhost
