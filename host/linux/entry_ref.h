// One directory entry as the target of attribute work: either an open descriptor of it, or a
// directory descriptor and its name there. Symbolic links are never followed: the name form
// reaches the entry through the pinned directory (/proc/self/fd/N/NAME with the l* calls).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vyr::linuxhost {

class EntryRef {
 public:
  static EntryRef OfFd(int fd);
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

 private:
  int fd_ = -1;
  std::string path_;  // used when fd_ < 0
};

}  // namespace vyr::linuxhost
