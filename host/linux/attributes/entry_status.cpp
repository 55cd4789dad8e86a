/*
 * Turns a statx result into the packed FileStatus of an entry. StatEntry fills an EntryInfo, and
 * MakeFileStatus derives times, sizes and attributes from it without another stat call. One
 * overload reads the stored attribute word through the entry and passes it to the other, which
 * does the conversion.
 */
#include "host/linux/attributes/entry_status.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "host/linux/attributes/dos_attrib.h"
#include "host/linux/errno_status.h"
#include "host/linux/attributes/packed_time.h"

namespace vyr::linuxhost {

HostStatus StatEntry(int dirFd, const char* name, EntryInfo* info) {
  struct statx x;
  // statx takes an empty name as dirFd itself only with AT_EMPTY_PATH; without the flag it fails
  // with ENOENT.
  const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) {
    return StatusFromErrno(errno);
  }
  struct stat& st = info->st;
  // Fields not copied below, such as st_rdev, stay zero instead of keeping values from an earlier
  // call.
  st = {};
  st.st_mode = x.stx_mode;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_ino = x.stx_ino;
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_nlink = x.stx_nlink;
  st.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  st.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  st.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  // The mask bit is clear when the file system supplied no birth time; the last write time then
  // stands in.
  if ((x.stx_mask & STATX_BTIME) != 0) {
    info->birth = {x.stx_btime.tv_sec, x.stx_btime.tv_nsec};
  } else {
    info->birth = st.st_mtim;
  }
  return status::kOk;
}

std::uint32_t ClampSize(long long size) {
  // 5 GiB gives 0xFFFFFFFF, where a plain cast would wrap it to 1 GiB.
  return size < 0 ? 0 : size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

FileStatus MakeFileStatus(const EntryInfo& info, const EntryRef& entry) {
  return MakeFileStatus(info, ReadStoredWord(entry));
}

FileStatus MakeFileStatus(const EntryInfo& info, std::optional<std::uint32_t> storedWord) {
  FileStatus out;
  // Times often fall on the same second (a copy's access and write times): each second is
  // converted to local time once.
  const std::time_t writeSec = info.st.st_mtim.tv_sec;
  const std::time_t accessSec = info.st.st_atim.tv_sec;
  const std::time_t birthSec = info.birth.tv_sec;
  const PackedMoment written = PackTime(writeSec);
  const PackedMoment accessed = accessSec == writeSec ? written : PackTime(accessSec);
  const PackedMoment created = birthSec == writeSec    ? written
                               : birthSec == accessSec ? accessed
                                                       : PackTime(birthSec);
  out.creationDate = created.date;
  out.creationTime = created.time;
  out.lastAccessDate = accessed.date;
  out.lastAccessTime = accessed.time;
  out.lastWriteDate = written.date;
  out.lastWriteTime = written.time;
  if (S_ISREG(info.st.st_mode)) {
    out.size = ClampSize(info.st.st_size);
    // st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks give 4096
    // bytes.
    out.allocatedSize = ClampSize(static_cast<long long>(info.st.st_blocks) * 512);
  }
  out.attributes = AttributeWord(storedWord, info.st);
  return out;
}

}  // namespace vyr::linuxhost
