// How much of the desktop copy's tree a report shows (--depth, --no-tree), and its counts.
#pragma once

#include <cstddef>
#include <optional>

#include "compare/store_model.h"
#include "inspector/layers.h"

namespace vyr::inspector {

struct TreeView {
  std::optional<unsigned> depth;  // levels shown below DESKTOP; none: every level
  bool none = false;              // no tree at all, only the counts
  // Whether the children of a directory `level` levels below DESKTOP (0 for DESKTOP) are shown.
  bool ShowsChildrenAt(unsigned level) const { return !none && (!depth || level < *depth); }
};

struct TreeCounts {
  std::size_t files = 0;
  std::size_t directories = 0;  // below the root, the root itself not counted
};

// The files and directories below `root`.
inline TreeCounts CountTree(const TreeNode& root) {
  TreeCounts counts;
  std::vector<const TreeNode*> pending{&root};
  while (!pending.empty()) {
    const TreeNode* node = pending.back();
    pending.pop_back();
    for (const TreeNode& child : node->children) {
      if (child.directory) {
        ++counts.directories;
        pending.push_back(&child);
      } else {
        ++counts.files;
      }
    }
  }
  return counts;
}

}  // namespace vyr::inspector
