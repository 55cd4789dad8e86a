// The two trees of HostSetLinkBase. A copy made below the new tree looks for an unchanged copy
// of its source at the same place in the earlier tree and links it instead of copying
// (unchanged_copy.h). Each target directory is matched with its counterpart in the earlier tree
// once, on the caller's thread: the last few matches are kept, since a walk makes one copy after
// another in one directory.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "host/linux/names/name_rules.h"
#include "host/linux/paths/open_dirs.h"
#include "host/linux/unique_fd.h"
#include "host/types.h"

namespace vyr::linuxhost {

struct FileState;  // host/linux/file_state.h
struct Location;   // host/linux/paths/path_resolver.h

// A directory of the earlier tree, open; shared with the copy threads that look into it.
using EarlierDirPtr = std::shared_ptr<const UniqueFd>;

struct LinkBase {
  bool on = false;
  // The trees as their paths were checked (the current directory applied), looked up anew
  // whenever a target directory is matched.
  unsigned newDrive = 0;
  PathNames newTree;
  unsigned earlierDrive = 0;
  PathNames earlierTree;
  // Target directories matched lately, the latest first, each with its counterpart (null when
  // it has none).
  struct Match {
    OpenDirPtr target;
    EarlierDirPtr earlier;
  };
  std::vector<Match> matches;
};

// Target directories whose matches are kept.
inline constexpr std::size_t kKeptMatches = 8;

// Takes the trees of HostSetLinkBase, or with both null turns linking off; the statuses are
// HostSetLinkBase's, and any status but 0 leaves linking off.
HostStatus SetLinkBase(FileState& fs, const char* newTree, const char* earlierTree);

// The counterpart in the earlier tree of the directory that holds `target`'s last name, open;
// null when linking is off, that directory is neither the new tree nor below it, the earlier
// tree has no directory of those names there, or it is that very directory. Throws
// std::bad_alloc.
EarlierDirPtr EarlierDirOf(FileState& fs, const Location& target);

}  // namespace vyr::linuxhost
