/*
 * Pairs a list ordered by use with a hash index into it, so lookup, refresh and eviction avoid
 * scanning. The index keys view strings stored in the list nodes, so a node must outlive its index
 * entry. Splicing relinks nodes and leaves iterators and views valid.
 */
#include "host/linux/paths/open_dirs.h"

#include <algorithm>
#include <utility>

namespace vyr::linuxhost {

OpenDirPtr OpenDirs::Find(std::string_view key) {
  if (!hasLast_ || last_->first != key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    last_ = it->second;
    hasLast_ = true;
  }
  uses_.splice(uses_.begin(), uses_, last_);
  return last_->second;
}

void OpenDirs::Put(std::string_view key, OpenDirPtr dir) {
  hasLast_ = false;
  if (const auto it = index_.find(key); it != index_.end()) {
    it->second->second = std::move(dir);
    uses_.splice(uses_.begin(), uses_, it->second);
    return;
  }
  uses_.emplace_front(std::string(key), std::move(dir));
  index_.emplace(uses_.front().first, uses_.begin());
  while (index_.size() > kCapacity) {
    // The index entry goes first: its key views the string that pop_back destroys.
    index_.erase(uses_.back().first);
    uses_.pop_back();
  }
}

void OpenDirs::DropThrough(DirId id) {
  hasLast_ = false;
  for (auto it = uses_.begin(); it != uses_.end();) {
    const std::vector<DirId>& chain = it->second->chain;
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
      index_.erase(it->first);
      it = uses_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vyr::linuxhost
