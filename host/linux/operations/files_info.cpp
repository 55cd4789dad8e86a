// HostQueryPathInfo, HostSetPathInfo.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/attributes/entry_status.h"
#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/own_inode.h"
#include "host/linux/attributes/packed_time.h"
#include "host/linux/paths/path_resolver.h"

namespace vyr::linuxhost {
namespace {

// The new time for one packed date and time: UTIME_OMIT when 0 or equal to the entry's own.
HostStatus NewTime(PackedMoment given, const struct timespec& own, struct timespec* out) {
  out->tv_sec = 0;
  out->tv_nsec = UTIME_OMIT;
  // The comparison is made in packed form and on whole seconds: a caller that writes back the time
  // it has just queried gets UTIME_OMIT. A file written at second 1000 plus 700,000,000 ns thus
  // keeps those nanoseconds, which setting the time anew would turn into 0.
  if (given == PackedMoment{} || given == PackTime(own.tv_sec)) return status::kOk;
  std::time_t t;
  if (!UnpackTime(given, &t)) return status::kInvalidParameter;
  out->tv_sec = t;
  out->tv_nsec = 0;
  return status::kOk;
}

}  // namespace

HostStatus LinuxHost::HostQueryPathInfo(const char* path, FileStatus* status) {
  if (path == nullptr || status == nullptr) return status::kInvalidParameter;
  Location loc;
  if (HostStatus s = Resolve(*files_, path, &loc); s != status::kOk) return s;
  if (!loc.isRoot && !loc.Visible()) return status::kFileNotFound;
  EntryInfo info;
  if (HostStatus s = StatEntry(loc.dirFd(), loc.EntryLinuxName(), &info); s != status::kOk) {
    return s;
  }
  // The fresh status decides, not the listing: a name that has since become a link or a device is
  // reported as not found.
  if (!S_ISREG(info.st.st_mode) && !S_ISDIR(info.st.st_mode)) return status::kFileNotFound;
  *status = MakeFileStatus(info, loc.Ref());
  return status::kOk;
}

HostStatus LinuxHost::HostSetPathInfo(const char* path, const FileStatus& status) {
  if (path == nullptr) return status::kInvalidParameter;
  Location loc;
  if (HostStatus s = Resolve(*files_, path, &loc); s != status::kOk) return s;
  if (!loc.isRoot && !loc.Visible()) return status::kFileNotFound;
  if (HostStatus s = loc.drive->BeginChange(); s != status::kOk) return s;
  EntryInfo info;
  if (HostStatus s = StatEntry(loc.dirFd(), loc.EntryLinuxName(), &info); s != status::kOk) {
    return s;
  }
  if (!S_ISREG(info.st.st_mode) && !S_ISDIR(info.st.st_mode)) return status::kFileNotFound;

  // Creation time: Linux keeps no settable birth time, so it is left as it is.
  struct timespec times[2];
  // Both times are converted before anything is written, so a last write time that does not unpack
  // leaves the access time unchanged too.
  if (HostStatus s =
          NewTime({status.lastAccessDate, status.lastAccessTime}, info.st.st_atim, &times[0]);
      s != status::kOk) {
    return s;
  }
  if (HostStatus s =
          NewTime({status.lastWriteDate, status.lastWriteTime}, info.st.st_mtim, &times[1]);
      s != status::kOk) {
    return s;
  }
  const bool newTimes = times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT;
  const EntryRef ref = loc.Ref();
  const std::uint32_t current = AttributeWord(ReadStoredWord(ref), info.st);
  // The directory bit comes from the entry, whatever the caller passed: a directory given
  // kAttrArchived alone gets kAttrArchived | kAttrDirectory, and a file given kAttrDirectory does
  // not gain it.
  const std::uint32_t wanted = (status.attributes & ~kAttrDirectory) | (current & kAttrDirectory);
  // A call that would change nothing ends here, before a shared inode is split or a change is
  // recorded.
  if (!newTimes && wanted == current) return status::kOk;

  FileState& fs = *files_;
  // A file linked from elsewhere too gets an inode of its own first, which takes the change.
  if (SharesInode(info.st)) {
    if (HostStatus s = GiveOwnInode(fs, loc, info.st, true); s != status::kOk) return s;
    // The inode number and status read earlier belong to the shared inode; the durability record
    // and the attribute write below need those of the new one.
    if (HostStatus s = StatEntry(loc.dirFd(), loc.EntryLinuxName(), &info); s != status::kOk) {
      return s;
    }
  }
  fs.durability.ChangedAttributes(info.st.st_dev, info.st.st_ino, loc.dirFd());
  if (newTimes) {
    // The root is reached through its own descriptor. Any other entry is reached by name, and
    // AT_SYMLINK_NOFOLLOW keeps the change on the entry itself should it have become a link.
    const int r = loc.isRoot
                      ? futimens(loc.dirFd(), times)
                      : utimensat(loc.dirFd(), loc.EntryLinuxName(), times, AT_SYMLINK_NOFOLLOW);
    if (r != 0) {
      return StatusFromErrno(errno);
    }
  }
  // The times are already set by now, so a failure to write the word leaves them changed. Storing
  // the word afterwards does not disturb them, as writing an extended attribute moves only the
  // inode's change time.
  if (wanted == current) return status::kOk;
  return WriteAttributeWord(ref, info.st, wanted);
}

}  // namespace vyr::linuxhost
