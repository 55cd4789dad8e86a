/*
 * Finds archived entries by path without keeping a path for each. The constructor walks the trees
 * through Add, which stores a node pointer, a parent index and a hash of the folded path, and then
 * sorts the hashes. At searches them and has PathOf rebuild each candidate's path, since different
 * paths can share a hash.
 */
#include "restore/tree_index.h"

#include <algorithm>
#include <functional>

#include "copy/naming.h"

namespace vyr::restore {
namespace {

std::uint64_t HashOf(const std::string& folded) {
  return std::hash<std::string>{}(folded);
}

}  // namespace

TreeIndex::TreeIndex(Host& host, const compare::StoreModel& model, const std::string& archivePath,
                     const std::vector<KeyTree>& keyTrees,
                     const std::vector<compare::ArchivedNode>& nodes)
    : host_(host) {
  for (const compare::ArchivedNode& n : nodes) {
    const auto top = static_cast<std::uint32_t>(tops_.size());
    tops_.push_back(n.path);
    Add(n.node, kTop, top, n.path);
  }
  for (const compare::ArchiveDirectory& a : model.archives) {
    if (!a.present || a.path != archivePath || !a.desktop) continue;
    desktopCopy_ = naming::JoinName(host, a.path, a.desktop->name);
    const auto top = static_cast<std::uint32_t>(tops_.size());
    tops_.push_back(desktopCopy_);
    Add(*a.desktop, kTop, top, desktopCopy_);
    break;
  }
  for (const KeyTree& tree : keyTrees) {
    const auto top = static_cast<std::uint32_t>(tops_.size());
    tops_.push_back(tree.path);
    Add(tree.root, kTop, top, tree.path);
  }
  // Pairs with equal hashes sort by entry index, which is the order of adding, so At meets the
  // earliest entry first.
  std::sort(byHash_.begin(), byHash_.end());
}

void TreeIndex::Add(const compare::TreeNode& node, std::uint32_t parent, std::uint32_t top,
                    const std::string& path) {
  const auto self = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({&node, parent, top});
  byHash_.emplace_back(HashOf(naming::FoldPath(host_, path)), self);
  for (const compare::TreeNode& child : node.children)
    Add(child, self, top, naming::JoinName(host_, path, child.name));
}

std::string TreeIndex::PathOf(std::uint32_t i) const {
  std::vector<std::uint32_t> chain;
  // The climb stops below the top, whose full path tops_ already holds. For TOP\A\B the chain is
  // B, A and is joined backwards; for a top itself it is empty.
  for (std::uint32_t at = i; entries_[at].parent != kTop; at = entries_[at].parent)
    chain.push_back(at);
  std::string path = tops_[entries_[i].top];
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    path = naming::JoinName(host_, path, entries_[*it].node->name);
  return path;
}

const compare::TreeNode* TreeIndex::At(const std::string& archivedPath) const {
  const std::string folded = naming::FoldPath(host_, archivedPath);
  const std::uint64_t hash = HashOf(folded);
  // Index 0 is the lowest possible, so the search lands on the first pair with this hash.
  auto it = std::lower_bound(byHash_.begin(), byHash_.end(), std::make_pair(hash, std::uint32_t{0}));
  // The first entry added under a path is the one it names, as in a map by paths.
  for (; it != byHash_.end() && it->first == hash; ++it)
    if (naming::FoldPath(host_, PathOf(it->second)) == folded) return entries_[it->second].node;
  return nullptr;
}

// Adds to the caller's counters without resetting them; a directory counts as an entry but brings
// no bytes of its own.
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
