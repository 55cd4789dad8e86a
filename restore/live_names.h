// The names entries of the archive's desktop copy take on the live drive: the copy engine's
// naming (copy/naming.h) the other way round. From a copy of 8.3 names, an entry that the
// mapping named by an 8.3 form of its long name comes back under that long name, and the
// record the mapping wrote stays behind; from a copy of long names, a long name comes back as
// its 8.3 form, numbered until free, with the long name recorded.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/host.h"
#include "restore/plan.h"

namespace vyr::restore {

struct LiveName {
  bool named = false;  // false: no name on the live drive is free for it (`why` says)
  std::string name;
  EaChanges eaChanges;
  std::string why;
};

// Names entries of one archive directory in one live directory. The names it gives are kept,
// so that two entries never take one name.
class LiveNamer {
 public:
  // `going`: the live paths (folded) of entries removed before anything comes back, whose names
  // count as free.
  LiveNamer(Host& host, Mapping mapping, std::string liveDirectory,
            const std::unordered_set<std::string>* going = nullptr);

  // The live name of the archive's entry `archivedName` at `archivedPath`, free in the live
  // directory.
  LiveName Name(const std::string& archivedPath, const std::string& archivedName);

 private:
  // Whether the live drive takes `name` in the directory, and nothing has it there yet.
  bool Takes(const std::string& name);
  bool Free(const std::string& name);
  LiveName Give(std::string name, EaChanges changes);

  Host& host_;
  Mapping mapping_;
  std::string directory_;
  const std::unordered_set<std::string>* going_;
  std::unordered_set<std::string> given_;  // folded
};

// The attribute changes of an archive entry that the live entry `liveName` matches: from a
// copy of 8.3 names, the record the mapping wrote, which the live entry never had.
EaChanges ChangesForMatch(Host& host, Mapping mapping, const std::string& archivedPath,
                          const std::string& liveName);

}  // namespace vyr::restore
