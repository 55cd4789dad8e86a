// HostQueryEas, HostSetEas: the extended attribute NAME of an entry is its Linux attribute
// user.NAME, the value bytes unchanged; user.DOSATTRIB is the host's own. List layouts are in
// host/ea_list.h.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/ea_list.h"
#include "host/linux/attributes/entry_status.h"
#include "host/linux/errno_status.h"
#include "host/linux/file_state.h"
#include "host/linux/copying/known_source.h"
#include "host/linux/linux_host.h"
#include "host/linux/paths/own_inode.h"
#include "host/linux/paths/path_resolver.h"
#include "host/linux/attributes/xattr_list.h"

namespace vyr::linuxhost {
namespace {

constexpr std::size_t kUserPrefix = 5;  // "user."
constexpr std::size_t kMaxValue = 65535;
// A first read of one named value takes this much room on the stack.
constexpr std::size_t kSmallValue = 512;

// Resolves a path for attribute work: the entry must be visible, the drive keep attributes.
HostStatus ResolveForEas(FileState& fs, const char* path, Location* loc) {
  if (HostStatus s = Resolve(fs, path, loc); s != status::kOk) return s;
  if (!loc->isRoot && !loc->Visible()) return status::kFileNotFound;
  if (loc->drive->noEas) return status::kEasNotSupported;
  return status::kOk;
}

// Keeps what a query of one attribute of a file read (`n` bytes of `value`, 0 when it has
// none), for a copy of that file made next.
void RememberQueried(FileState& fs, const Location& loc, const std::string& key,
                     const char* value, ssize_t n) {
  QueriedAttribute& q = fs.lastQueried;
  q.drive = nullptr;
  if (!loc.IsFile()) return;
  q.dirId = loc.dirId;
  q.linuxName = loc.entry->linuxName;
  q.present = n > 0;
  q.value.key = key;
  q.value.value.assign(value, static_cast<std::size_t>(n));
  q.drive = loc.drive;
  q.driveChanges = loc.drive->changes;
}

}  // namespace

HostStatus LinuxHost::HostQueryEas(const char* path, const void* nameList, void* list,
                                   std::uint32_t capacity, std::uint32_t* needed) {
  if (path == nullptr || (list == nullptr && capacity != 0)) return status::kInvalidParameter;
  Location loc;
  if (HostStatus s = ResolveForEas(*files_, path, &loc); s != status::kOk) return s;
  const EntryRef ref = loc.Ref();
  auto* out = static_cast<unsigned char*>(list);

  if (nameList != nullptr) {
    const auto* names = static_cast<const unsigned char*>(nameList);
    const std::uint32_t size = le::Get32(names);
    const std::uint8_t length = names[4];
    if (size < ea::kNameListOverhead + length || names[5 + length] != '\0') {
      return status::kInvalidParameter;
    }
    const std::string_view name(reinterpret_cast<const char*>(names + 5), length);
    std::string key;
    if (HostStatus s = UserXattrKey(name, &key); s != status::kOk) return s;
    // Most values (a long name, a type) fit a small buffer; only a larger one is read again
    // into one that holds any value a list can carry.
    char small[kSmallValue];
    std::string large;
    const char* value = small;
    // A file whose attribute names a search just listed without this one is not asked again.
    ssize_t n = -1;
    errno = ENODATA;
    if (!KnownToLack(*files_, loc, key)) n = ref.GetXattr(key.c_str(), small, sizeof small);
    if (n < 0 && errno == ERANGE) {
      large.resize(kMaxValue);
      value = large.data();
      n = ref.GetXattr(key.c_str(), large.data(), large.size());
    }
    if (n < 0) {
      if (errno == ENODATA) {
        n = 0;
      } else if (errno == ERANGE) {
        return status::kIoError;  // a value longer than a list can carry
      } else {
        return StatusFromXattrErrno(errno);
      }
    }
    const auto valueLength = static_cast<std::uint16_t>(n);
    RememberQueried(*files_, loc, key, value, n);
    const std::uint32_t size1 = ea::SingleListSize(length, valueLength);
    if (needed != nullptr) *needed = size1;
    if (capacity < size1) return status::kBufferOverflow;
    ea::EncodeSingle(out, name, 0, value, valueLength);
    return status::kOk;
  }

  std::vector<Xattr> xattrs;
  // A file that a search still open found with none but the host's own is not read again.
  if (!KnownToHaveNone(*files_, loc) && !ReadUserXattrs(ref, &xattrs))
    return StatusFromXattrErrno(errno);
  xattrs.erase(std::remove_if(xattrs.begin(), xattrs.end(),
                              [](const Xattr& x) {
                                return IsDosAttribKey(x.key) || x.value.size() > kMaxValue ||
                                       x.key.size() - kUserPrefix > 255;
                              }),
               xattrs.end());
  std::sort(xattrs.begin(), xattrs.end(),
            [](const Xattr& a, const Xattr& b) { return a.key < b.key; });
  std::uint32_t total = ea::kListHeaderSize;
  for (const Xattr& x : xattrs) {
    total += static_cast<std::uint32_t>(ea::kEntryOverhead + x.key.size() - kUserPrefix +
                                        x.value.size());
  }
  if (needed != nullptr) *needed = total;
  if (capacity < total) return status::kBufferOverflow;
  le::Put32(out, total);
  std::uint32_t at = ea::kListHeaderSize;
  for (std::size_t i = 0; i < xattrs.size(); ++i) {
    const std::string_view name = std::string_view(xattrs[i].key).substr(kUserPrefix);
    const std::string& value = xattrs[i].value;
    const auto entrySize =
        static_cast<std::uint32_t>(ea::kEntryOverhead + name.size() + value.size());
    unsigned char* e = out + at;
    le::Put32(e, i + 1 == xattrs.size() ? 0 : entrySize);
    e[4] = 0;
    e[5] = static_cast<unsigned char>(name.size());
    le::Put16(e + 6, static_cast<std::uint16_t>(value.size()));
    std::memcpy(e + 8, name.data(), name.size());
    e[8 + name.size()] = 0;
    if (!value.empty()) std::memcpy(e + 9 + name.size(), value.data(), value.size());
    at += entrySize;
  }
  return status::kOk;
}

// Write-through is not honoured one call at a time: the change is flushed with everything else
// before the next delete, move or close of a written file (durability.h).
HostStatus LinuxHost::HostSetEas(const char* path, const void* list, bool /*writeThrough*/) {
  if (path == nullptr || list == nullptr) return status::kInvalidParameter;
  Location loc;
  if (HostStatus s = Resolve(*files_, path, &loc); s != status::kOk) return s;
  if (!loc.isRoot && !loc.Visible()) return status::kFileNotFound;
  if (HostStatus s = loc.drive->BeginChange(); s != status::kOk) return s;
  if (loc.drive->noEas) return status::kEasNotSupported;

  std::vector<Xattr> changes;
  if (HostStatus s = DecodeEaList(list, &changes); s != status::kOk) return s;

  if (changes.empty()) return status::kOk;
  FileState& fs = *files_;
  EntryInfo info;
  if (HostStatus s = StatEntry(loc.dirFd(), loc.EntryLinuxName(), &info); s != status::kOk) {
    return s;
  }
  // A file linked from elsewhere too gets an inode of its own first, which takes the change.
  if (SharesInode(info.st)) {
    if (HostStatus s = GiveOwnInode(fs, loc, info.st, true); s != status::kOk) return s;
    if (HostStatus s = StatEntry(loc.dirFd(), loc.EntryLinuxName(), &info); s != status::kOk) {
      return s;
    }
  }
  fs.durability.ChangedAttributes(info.st.st_dev, info.st.st_ino, loc.dirFd());
  const EntryRef ref = loc.Ref();
  const mode_t mode = info.st.st_mode;
  for (const Xattr& c : changes) {
    const void* value = c.value.data();
    const std::size_t length = c.value.size();
    int r =
        length == 0 ? ref.RemoveXattr(c.key.c_str()) : ref.SetXattr(c.key.c_str(), value, length);
    if (r != 0 && errno == EACCES) {
      r = length == 0 ? ref.RemoveXattrLifting(c.key.c_str(), mode)
                      : ref.SetXattrLifting(c.key.c_str(), value, length, mode);
    }
    if (r != 0 && !(length == 0 && errno == ENODATA)) return StatusFromXattrErrno(errno);
  }
  return status::kOk;
}

}  // namespace vyr::linuxhost
