/*
 * Builds names that carry a process id, tests whether a name carries a given one, and removes a
 * file or a tree. Tree removal uses a stack of open directories: each loses its files on entry,
 * then its subdirectories are taken one by one, and it goes itself once none is left to try. An
 * entry that cannot be removed is just left out of the count.
 */
#include "host/linux/durability/work_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "host/linux/paths/dir_cache.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

std::string WorkName(std::string_view kind) {
  static std::atomic<unsigned long> counter{0};
  std::string name(kHostWorkNamePrefix);
  name.append(kind);
  name += '.';
  name += std::to_string(getpid());
  name += '.';
  name += std::to_string(++counter);
  return name;
}

bool IsWorkNameOf(std::string_view name, pid_t pid) {
  if (!name.starts_with(kHostWorkNamePrefix)) return false;
  name.remove_prefix(kHostWorkNamePrefix.size());
  std::size_t kind = 0;
  while (kind < name.size() && ((name[kind] >= 'a' && name[kind] <= 'z') || name[kind] == '-'))
    ++kind;
  if (kind == 0 || kind == name.size() || name[kind] != '.') return false;
  name.remove_prefix(kind + 1);
  const std::string id = std::to_string(pid);
  // With pid 12, `copy.12.3` after the prefix passes, while `copy.123.1` fails because no dot
  // follows `12`. The size test demands at least one character after the second dot.
  if (!name.starts_with(id) || name.size() <= id.size() + 1 || name[id.size()] != '.') return false;
  name.remove_prefix(id.size() + 1);
  for (const char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {

// One directory of a tree being removed: its own descriptor, where it lies, and the
// directories below it that are still to go.
struct Level {
  UniqueFd fd;
  int parent = -1;
  std::string name;
  std::vector<std::string> below;
};

// Unlinks the files of `level`'s directory and keeps its directories for later; one reading.
std::size_t EmptyOfFiles(Level* level) {
  std::size_t removed = 0;
  // Its directories may have been given modes without the owner's write permission.
  fchmod(level->fd.get(), S_IRWXU);
  // closedir closes the descriptor the stream holds, so it gets a duplicate and `level->fd` stays
  // open for unlinkat.
  const int listing = fcntl(level->fd.get(), F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return 0;
  }
  std::vector<std::string> files;
  while (const dirent* e = readdir(dir)) {
    const std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (e->d_type == DT_DIR) {
      level->below.emplace_back(n);
    } else if (e->d_type != DT_UNKNOWN) {
      files.emplace_back(n);
    } else {
      // Some file systems give no type in the listing. A link to a directory counts as a file
      // here, so it is unlinked and never entered.
      struct stat st;
      if (fstatat(level->fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      (S_ISDIR(st.st_mode) ? level->below : files).emplace_back(n);
    }
  }
  closedir(dir);
  for (const std::string& f : files)
    if (unlinkat(level->fd.get(), f.c_str(), 0) == 0) ++removed;
  return removed;
}

}  // namespace

std::size_t RemoveWorkEntry(int dirFd, const char* name) {
  if (unlinkat(dirFd, name, 0) == 0) return 1;
  if (errno != EISDIR && errno != EPERM) return 0;
  std::size_t removed = 0;
  std::vector<Level> open;
  const auto enter = [&](int parent, std::string entry) {
    UniqueFd fd(openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return;
    open.push_back({std::move(fd), parent, std::move(entry), {}});
    removed += EmptyOfFiles(&open.back());
  };
  enter(dirFd, name);
  while (!open.empty()) {
    Level& top = open.back();
    if (!top.below.empty()) {
      // The name is taken out before `enter`, whose push_back may move the levels and leave `top`
      // dangling.
      std::string next = std::move(top.below.back());
      top.below.pop_back();
      enter(top.fd.get(), std::move(next));
      continue;
    }
    // This is the descriptor of the level beneath, or `dirFd`, so it outlives the pop.
    const int parent = top.parent;
    const std::string entry = std::move(top.name);
    open.pop_back();  // closes it before its removal
    if (unlinkat(parent, entry.c_str(), AT_REMOVEDIR) == 0) ++removed;
  }
  return removed;
}

}  // namespace vyr::linuxhost
