// The entries of the original archive's desktop copy by their paths, as the store reader read
// them.
#pragma once

#include <string>
#include <unordered_map>

#include "compare/store_model.h"
#include "host/host.h"

namespace vyr::restore {

class TreeIndex {
 public:
  // Indexes the desktop copy of the archive at `archivePath` in `model`; empty when there is
  // none.
  TreeIndex(Host& host, const compare::StoreModel& model, const std::string& archivePath);

  // The entry at `archivedPath`, or null.
  const compare::TreeNode* At(const std::string& archivedPath) const;
  // The path of the desktop copy; empty when there is none.
  const std::string& desktopCopy() const { return desktopCopy_; }

 private:
  void Add(const compare::TreeNode& node, const std::string& path);

  Host& host_;
  std::string desktopCopy_;
  std::unordered_map<std::string, const compare::TreeNode*> nodes_;  // by folded path
};

// Entries below `node` (itself not counted) and the bytes of its files.
void CountBelow(const compare::TreeNode& node, std::uint64_t* entries, std::uint64_t* bytes);

}  // namespace vyr::restore
