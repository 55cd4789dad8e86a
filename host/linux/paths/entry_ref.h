// One directory entry as the target of attribute work: either an open descriptor of it, or a
// directory descriptor and its name there. Symbolic links are never followed: the name form
// reaches the entry through the pinned directory, with the kernel's *xattrat calls where it
// has them (one call, AT_SYMLINK_NOFOLLOW), else through /proc/self/fd/N/NAME with the l*
// calls.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vyr::linuxhost {

class EntryRef {
 public:
  static EntryRef OfFd(int fd);
  // `name` is one Linux name in `dirFd` (never empty: the directory itself is OfFd).
  static EntryRef At(int dirFd, std::string_view name);

  // The Linux calls, with their results and errno.
  ssize_t GetXattr(const char* key, void* value, std::size_t size) const;
  int SetXattr(const char* key, const void* value, std::size_t size) const;
  int RemoveXattr(const char* key) const;
  ssize_t ListXattrs(char* buffer, std::size_t size) const;
  int Chmod(mode_t mode) const;

  // SetXattr / RemoveXattr that, when refused for want of write permission while the owner
  // has none (`mode` is the entry's), give the owner write permission for the moment.
  int SetXattrLifting(const char* key, const void* value, std::size_t size, mode_t mode) const;
  int RemoveXattrLifting(const char* key, mode_t mode) const;

  // Whether the name form uses the kernel's *xattrat calls (probed once). Tests turn them off
  // to run the /proc form that older kernels need.
  static bool AtCallsInUse();
  static void UseAtCalls(bool on);

 private:
  // The /proc path of the name form.
  std::string ProcPath() const;

  int fd_ = -1;
  int dirFd_ = -1;    // the name form: the directory and
  std::string name_;  // the name in it, used when fd_ < 0
};

}  // namespace vyr::linuxhost
