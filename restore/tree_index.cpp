#include "restore/tree_index.h"

#include "copy/naming.h"

namespace vyr::restore {

TreeIndex::TreeIndex(Host& host, const compare::StoreModel& model, const std::string& archivePath)
    : host_(host) {
  for (const compare::ArchiveDirectory& a : model.archives) {
    if (!a.present || a.path != archivePath || !a.desktop) continue;
    desktopCopy_ = naming::JoinName(host, a.path, a.desktop->name);
    Add(*a.desktop, desktopCopy_);
    return;
  }
}

void TreeIndex::Add(const compare::TreeNode& node, const std::string& path) {
  nodes_.emplace(naming::FoldPath(host_, path), &node);
  for (const compare::TreeNode& child : node.children)
    Add(child, naming::JoinName(host_, path, child.name));
}

const compare::TreeNode* TreeIndex::At(const std::string& archivedPath) const {
  const auto it = nodes_.find(naming::FoldPath(host_, archivedPath));
  return it == nodes_.end() ? nullptr : it->second;
}

void CountBelow(const compare::TreeNode& node, std::uint64_t* entries, std::uint64_t* bytes) {
  for (const compare::TreeNode& child : node.children) {
    ++*entries;
    if (child.directory)
      CountBelow(child, entries, bytes);
    else
      *bytes += child.info.size;
  }
}

}  // namespace vyr::restore
