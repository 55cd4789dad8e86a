// Directories of a drive that the host has resolved, kept open so that a path through them
// need not be walked from the root again. Each was opened by the no-follow walk from the
// drive's root (see path_resolver.h), so it lies inside the jail; the cache only spares the
// walk. Keys are the names of a path as given from the root (after `..` was applied), in the
// form of PathNames::bytes() (name_rules.h), so a hit gives exactly the directory that walking
// those names gave.
//
// The host forgets a directory, and every one reached through it, when it moves it itself.
// A directory removed behind the host's back is noticed when it is used (it has no links
// left), unless its listing stands (DirCache::Standing) and the directory is not looked at;
// other changes made by other processes need not be seen.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/linux/paths/dir_cache.h"
#include "host/linux/unique_fd.h"

namespace vyr::linuxhost {

struct OpenDir {
  UniqueFd fd;
  std::vector<std::string> dirNames;  // names of the directories from the root to it, on disk
  std::vector<DirId> chain;           // identities of the root and each directory to it
  DirId id() const { return chain.back(); }
};
// Shared by the cache and the operations using it: one that the cache drops stays open for
// as long as an operation holds it.
using OpenDirPtr = std::shared_ptr<const OpenDir>;

class OpenDirs {
 public:
  static constexpr std::size_t kCapacity = 128;

  // The directory kept under `key`, made the most recently used; null when none is.
  OpenDirPtr Find(std::string_view key);
  // Keeps `dir` under `key`, dropping the least recently used beyond the capacity.
  void Put(std::string_view key, OpenDirPtr dir);
  // Forgets every directory whose chain holds `id`: it was moved or is gone.
  void DropThrough(DirId id);
  std::size_t size() const { return index_.size(); }

 private:
  using Uses = std::list<std::pair<std::string, OpenDirPtr>>;
  Uses uses_;  // most recently used first; each holds its key
  std::unordered_map<std::string_view, Uses::iterator> index_;  // keys viewing those of uses_
  // The one found last, compared before the key is hashed: a run of calls in one directory
  // asks for the same one. Cleared whenever an entry may go.
  Uses::iterator last_;
  bool hasLast_ = false;
};

}  // namespace vyr::linuxhost
