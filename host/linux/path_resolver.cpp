#include "host/linux/path_resolver.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "host/linux/errno_status.h"
#include "host/linux/name_rules.h"

namespace vyr::linuxhost {
namespace {

HostStatus OpenDirAt(int parent, const std::string& linuxName, UniqueFd* fd) {
  fd->Reset(openat(parent, linuxName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd->valid()) return status::kOk;
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return status::kPathNotFound;
    default:
      return StatusFromErrno(errno);
  }
}

std::size_t CountChars(const CodePage& page, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += CharBytes(page, text, i)) ++n;
  return n;
}

}  // namespace

HostStatus Resolve(FileState& state, const char* path, Location* out, LastName last) {
  const CodePage& page = state.page;
  SplitPath split;
  HostStatus s = SplitVyrPath(page, path, &split);
  const unsigned number = split.drive != 0 ? split.drive : state.currentDrive;
  Drive* drive = state.DriveNumbered(number);
  if (s == status::kInvalidDrive || (s == status::kOk && drive == nullptr)) {
    return status::kInvalidDrive;
  }
  if (s != status::kOk) {
    return s == status::kInvalidName && drive != nullptr && drive->shortNames ? status::kNameTooLong
                                                                              : s;
  }

  std::vector<std::string> names;
  if (!split.absolute) names = drive->currentDir;
  for (std::string& name : split.names) {
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(std::move(name));
    }
  }
  std::size_t fullChars = 3;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool isLast = i + 1 == names.size();
    s = CheckName(page, names[i], drive->shortNames, isLast && last == LastName::kPattern);
    if (s != status::kOk) return s;
    fullChars += CountChars(page, names[i]) + (i == 0 ? 0 : 1);
  }
  if (fullChars > kMaxPathChars) return status::kNameTooLong;

  *out = Location{};
  out->driveNumber = number;
  out->drive = drive;
  out->dir.Reset(fcntl(drive->root.get(), F_DUPFD_CLOEXEC, 0));
  if (!out->dir.valid()) return StatusFromErrno(errno);
  DirCache& cache = *drive->cache;
  DirId id;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    DirListing* listing = nullptr;
    if ((s = cache.Get(out->dir.get(), &listing, &id)) != status::kOk) return s;
    out->chain.push_back(id);
    const DirEntry* e = listing->Find(FoldName(page, names[i]), names[i]);
    if (e == nullptr || e->kind != EntryKind::kDirectory) return status::kPathNotFound;
    out->dirNames.push_back(e->name);
    UniqueFd next;
    if ((s = OpenDirAt(out->dir.get(), e->linuxName, &next)) != status::kOk) return s;
    out->dir = std::move(next);
  }
  if ((s = cache.Get(out->dir.get(), &out->listing, &id)) != status::kOk) return s;
  out->chain.push_back(id);
  out->dirId = id;
  if (names.empty()) {
    out->isRoot = true;
    return status::kOk;
  }
  out->name = std::move(names.back());
  out->folded = FoldName(page, out->name);
  if (last == LastName::kName) {
    if (const DirEntry* e = out->listing->Find(out->folded, out->name)) out->entry = *e;
  }
  return status::kOk;
}

HostStatus OpenLocationDir(const Location& location, UniqueFd* fd) {
  if (location.isRoot) {
    fd->Reset(fcntl(location.dir.get(), F_DUPFD_CLOEXEC, 0));
    return fd->valid() ? status::kOk : StatusFromErrno(errno);
  }
  if (!location.entry || location.entry->kind != EntryKind::kDirectory) {
    return status::kPathNotFound;
  }
  return OpenDirAt(location.dir.get(), location.entry->linuxName, fd);
}

HostStatus NewLinuxName(FileState& state, const Location& location, std::string* linuxName) {
  if (!state.codec.ToLinux(location.name, linuxName)) {
    return location.drive->shortNames ? status::kNameTooLong : status::kInvalidName;
  }
  if (linuxName->size() > kMaxNameBytes) return status::kNameTooLong;
  return status::kOk;
}

}  // namespace vyr::linuxhost
