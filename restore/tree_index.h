// The entries of the original archive's desktop copy, and of its key directories' copies, by
// their paths, as they were read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compare/diff.h"
#include "compare/store_model.h"
#include "host/host.h"
#include "restore/plan.h"

namespace vyr::restore {

class TreeIndex {
 public:
  // Indexes the entries of the desktop copy that `nodes` holds, then the desktop copy of the
  // archive at `archivePath` in `model` (when there is one) as far as it was read, and the
  // copies of key directories `keyTrees`; all must outlive the index. A path names the first
  // entry indexed under it.
  TreeIndex(Host& host, const compare::StoreModel& model, const std::string& archivePath,
            const std::vector<KeyTree>& keyTrees = {},
            const std::vector<compare::ArchivedNode>& nodes = {});

  // The entry at `archivedPath`, or null.
  const compare::TreeNode* At(const std::string& archivedPath) const;
  // The path of the desktop copy; empty when there is none.
  const std::string& desktopCopy() const { return desktopCopy_; }

 private:
  static constexpr std::uint32_t kTop = UINT32_MAX;
  struct Entry {
    const compare::TreeNode* node;
    std::uint32_t parent;  // index of the directory it is in; kTop for a copy's top
    std::uint32_t top;     // the copy it lies in, in tops_
  };

  void Add(const compare::TreeNode& node, std::uint32_t parent, std::uint32_t top,
           const std::string& path);
  // The path of entry `i`, joined as Add joined it.
  std::string PathOf(std::uint32_t i) const;

  Host& host_;
  std::string desktopCopy_;
  std::vector<std::string> tops_;  // the path of each copy indexed
  // Every entry, and the hash of each folded path with its entry, sorted: a few dozen bytes
  // an entry, where a map by folded paths would keep each path.
  std::vector<Entry> entries_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byHash_;
};

// Entries below `node` (itself not counted) and the bytes of its files.
void CountBelow(const compare::TreeNode& node, std::uint64_t* entries, std::uint64_t* bytes);

}  // namespace vyr::restore
