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

bool PathBuilder::AddSeparator() {
  if (!ok_) return false;
  if (length_ == kMaxPathChars) {
    // AddPathSeparator would append nothing here only when the path already ends in one.
    const char last = buffer_[length_ - 1];
    if (last == '\\' || last == ':') return true;
    ok_ = false;
    return false;
  }
  std::uint32_t appended = 0;
  AddPathSeparator(buffer_, &appended);
  length_ += appended;
  return true;
}

}  // namespace vyr
