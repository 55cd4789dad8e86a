#include "host/linux/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "host/linux/names/codepage.h"

namespace vyr::linuxhost {

namespace {

// The names that lead from the root `outer` to the root `inner` (both resolved, no trailing
// '/'); empty when `inner` is not strictly inside `outer`.
std::vector<std::string> NamesBelow(const std::string& outer, const std::string& inner) {
  const std::string prefix = outer == "/" ? outer : outer + "/";
  if (inner.size() <= prefix.size() || inner.compare(0, prefix.size(), prefix) != 0) return {};
  std::vector<std::string> names;
  std::size_t at = prefix.size();
  while (at <= inner.size()) {
    const std::size_t slash = std::min(inner.find('/', at), inner.size());
    if (slash > at) names.push_back(inner.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// Adds to *ids the root of `outer` and each directory below it on the way to `names`' last,
// walked without following a link from the root descriptor (so within that drive's tree).
void AddEnclosing(const OpenDir& outer, const std::vector<std::string>& names,
                  std::vector<DirId>* ids) {
  ids->push_back(outer.id());
  UniqueFd held;
  int dir = outer.fd.get();
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    UniqueFd next(openat(dir, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!next.valid() || fstat(next.get(), &st) != 0) return;
    ids->push_back({st.st_dev, st.st_ino});
    held = std::move(next);
    dir = held.get();
  }
}

}  // namespace

FileState::FileState(const HostConfig& config)
    : page(config.codePage != nullptr ? *config.codePage : CodePageFor(850)),
      codec(page),
      executor(PoolThreads(config.copyThreads)),
      currentDrive(config.currentDrive),
      copyThreads(config.copyThreads),
      later(executor),
      durability(executor) {
  durability.SetBeforeFlush([](void* self) { static_cast<LaterCopies*>(self)->Settle(); }, &later);
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const DriveConfig& c = config.drives[i];
    Drive& d = drives[i];
    if (!c.mapped) continue;
    auto root = std::make_shared<OpenDir>();
    root->fd.Reset(open(c.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    // Gone since the configuration was read: not mapped.
    if (!root->fd.valid() || fstat(root->fd.get(), &st) != 0) continue;
    root->chain.push_back({st.st_dev, st.st_ino});
    d.root = std::move(root);
    d.mapped = true;
    d.shortNames = c.shortNames;
    d.noEas = c.noEas;
    d.readOnly = c.readOnly;
    d.cache = std::make_unique<DirCache>(codec, c.shortNames, &notes);
    if (!c.readOnly) {
      // With one copy thread asked for, removals run on the caller's thread too. What an
      // ended host left to remove goes now.
      d.removals =
          std::make_unique<TreeRemovals>(d.root->fd.get(), executor, copyThreads == 1 ? 1 : 0);
      d.removals->StartLeftBehind();
    }
  }
  for (Drive& d : drives) {
    if (!d.mapped || d.readOnly) continue;
    d.work = works.Of(d.root->id(), d.root->fd.get(), notes);
    d.works = &works;
  }
  for (std::size_t i = 0; i < drives.size(); ++i) {
    if (!drives[i].mapped) continue;
    for (std::size_t j = 0; j < drives.size(); ++j) {
      if (j == i || !drives[j].mapped) continue;
      const std::vector<std::string> names =
          NamesBelow(config.drives[j].root, config.drives[i].root);
      if (!names.empty()) {
        AddEnclosing(*drives[j].root, names, &drives[i].enclosing);
        drives[i].sharesTree = drives[j].sharesTree = true;
      }
      if (drives[i].root->id() == drives[j].root->id()) {
        drives[i].sharesTree = drives[j].sharesTree = true;
      }
    }
  }
}

FileState::~FileState() {
  // The records of working entries go first, so that the last flush covers their removal.
  if (works.End()) {
    for (const Drive& d : drives)
      if (d.work != nullptr) durability.Wrote(d.root->id().first, d.root->fd.get());
  }
}

bool FileState::FinishTreeRemovals() {
  bool removed = false;
  for (Drive& d : drives) {
    if (d.removals != nullptr && d.removals->Finish()) removed = true;
  }
  return removed;
}

Drive* FileState::DriveNumbered(unsigned number) {
  if (number < 1 || number > drives.size()) return nullptr;
  Drive& d = drives[number - 1];
  return d.mapped ? &d : nullptr;
}

}  // namespace vyr::linuxhost
