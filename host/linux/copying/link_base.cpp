#include "host/linux/copying/link_base.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>

#include "host/linux/file_state.h"
#include "host/linux/paths/path_resolver.h"

namespace vyr::linuxhost {
namespace {

// The directory that the checked path names, looked up now; false when it is none.
bool ResolveTree(FileState& fs, unsigned driveNumber, const PathNames& names, Location* out) {
  CheckedPath path;
  path.driveNumber = driveNumber;
  path.drive = fs.DriveNumbered(driveNumber);
  path.names = names;
  if (path.drive == nullptr) return false;
  return Resolve(fs, std::move(path), out) == status::kOk && out->IsDirectory();
}

// The counterpart of `target`'s directory, found by the names below the new tree: each name
// the walk of the target took is the name of a directory of the earlier tree, in the same
// letter case.
EarlierDirPtr FindEarlier(FileState& fs, const LinkBase& base, const Location& target) {
  Location newTop;
  if (!ResolveTree(fs, base.newDrive, base.newTree, &newTop) || newTop.drive != target.drive) {
    return nullptr;
  }
  std::vector<std::string> top = newTop.dirNames();
  if (!newTop.isRoot) top.push_back(newTop.entry->name);
  const std::vector<std::string>& at = target.dirNames();
  if (at.size() < top.size() || !std::equal(top.begin(), top.end(), at.begin())) return nullptr;

  Location earlierTop;
  if (!ResolveTree(fs, base.earlierDrive, base.earlierTree, &earlierTop)) return nullptr;
  UniqueFd dir;
  if (OpenLocationDir(earlierTop, &dir) != status::kOk) return nullptr;
  std::string linuxName;
  for (std::size_t i = top.size(); i < at.size(); ++i) {
    if (!fs.codec.ToLinux(at[i], &linuxName)) return nullptr;
    UniqueFd next(
        openat(dir.get(), linuxName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return nullptr;
    dir = std::move(next);
  }
  // A file is never linked from its own directory: its copy would replace it.
  struct stat st;
  if (fstat(dir.get(), &st) != 0 || DirId{st.st_dev, st.st_ino} == target.dirId) return nullptr;
  return std::make_shared<const UniqueFd>(std::move(dir));
}

}  // namespace

HostStatus SetLinkBase(FileState& fs, const char* newTree, const char* earlierTree) {
  LinkBase& base = fs.linkBase;
  base = LinkBase{};
  if (newTree == nullptr && earlierTree == nullptr) return status::kOk;
  if (newTree == nullptr || earlierTree == nullptr) return status::kInvalidParameter;
  CheckedPath newPath;
  CheckedPath earlierPath;
  if (HostStatus s = CheckPath(fs, newTree, &newPath); s != status::kOk) return s;
  if (HostStatus s = CheckPath(fs, earlierTree, &earlierPath); s != status::kOk) return s;
  base.newDrive = newPath.driveNumber;
  base.newTree = std::move(newPath.names);
  base.earlierDrive = earlierPath.driveNumber;
  base.earlierTree = std::move(earlierPath.names);
  base.matches.reserve(kKeptMatches + 1);
  base.on = true;
  return status::kOk;
}

EarlierDirPtr EarlierDirOf(FileState& fs, const Location& target) {
  LinkBase& base = fs.linkBase;
  if (!base.on) return nullptr;
  std::vector<LinkBase::Match>& matches = base.matches;
  const auto kept = std::find_if(matches.begin(), matches.end(),
                                 [&](const LinkBase::Match& m) { return m.target == target.dir; });
  if (kept != matches.end()) {
    std::rotate(matches.begin(), kept, kept + 1);
    return matches.front().earlier;
  }
  EarlierDirPtr earlier = FindEarlier(fs, base, target);
  matches.insert(matches.begin(), {target.dir, earlier});
  if (matches.size() > kKeptMatches) matches.pop_back();
  return earlier;
}

}  // namespace vyr::linuxhost
