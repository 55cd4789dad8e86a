// The entries of the original archive's desktop copy by their paths, as the store reader read
// them.
#pragma once

#include <string>
#include <unordered_map>

#include "host/host.h"
#include "inspector/store_model.h"

namespace vyr::restore {

class TreeIndex {
 public:
  // Indexes the desktop copy of the archive at `archivePath` in `model`; empty when there is
  // none.
  TreeIndex(Host& host, const inspector::StoreModel& model, const std::string& archivePath);

  // The entry at `archivedPath`, or null.
  const inspector::TreeNode* At(const std::string& archivedPath) const;
  // The path of the desktop copy; empty when there is none.
  const std::string& desktopCopy() const { return desktopCopy_; }

 private:
  void Add(const inspector::TreeNode& node, const std::string& path);

  Host& host_;
  std::string desktopCopy_;
  std::unordered_map<std::string, const inspector::TreeNode*> nodes_;  // by folded path
};

// Entries below `node` (itself not counted) and the bytes of its files.
void CountBelow(const inspector::TreeNode& node, std::uint64_t* entries, std::uint64_t* bytes);

}  // namespace vyr::restore
