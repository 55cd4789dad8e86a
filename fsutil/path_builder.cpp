#include <cstring>

#include "fsutil/fsutil.h"
#include "fsutil/shell_block.h"

namespace vyr {

bool PathBuilder::Append(const char* text) {
  const std::size_t add = std::strlen(text);
  if (!ok_ || length_ + add > kMaxPathChars) {
    ok_ = false;
    return false;
  }
  std::memcpy(buffer_ + length_, text, add + 1);
  length_ += static_cast<std::uint32_t>(add);
  return true;
}

bool PathBuilder::AddSeparator(Host& host) {
  if (!ok_) return false;
  if (length_ == kMaxPathChars) {
    // A full path takes no separator; it fits only when it needs none.
    if (!NeedsPathSeparator(host, buffer_)) return true;
    ok_ = false;
    return false;
  }
  std::uint32_t appended = 0;
  AddPathSeparator(host, buffer_, &appended);
  length_ += appended;
  return true;
}

}  // namespace vyr
