/*
 * Assembles paths in a caller's buffer, keeping `length_` within `limit_` and a zero byte at
 * `length_`, and turns the first piece that does not fit into a lasting failure.
 */
#include "fsutil/path_builder.h"

#include <cstring>

#include "fsutil/fsutil.h"

namespace vyr {

PathBuilder::PathBuilder(char* buffer, std::size_t capacity)
    : buffer_(buffer), limit_(capacity - 1) {
  buffer_[0] = '\0';
}

bool PathBuilder::Fail() {
  ok_ = false;
  return false;
}

bool PathBuilder::Append(const char* text) {
  return Append(text, std::strlen(text));
}

bool PathBuilder::Append(const char* text, std::size_t length) {
  // Subtracting cannot wrap, as `length_` never exceeds `limit_`; at 250 of 259, 9 more bytes fit
  // and 10 fail.
  if (!ok_ || length > limit_ - length_) return Fail();
  std::memcpy(buffer_ + length_, text, length);
  length_ += length;
  buffer_[length_] = '\0';
  return true;
}

bool PathBuilder::AddSeparator(Host& host, std::uint32_t* appended) {
  if (appended != nullptr) *appended = 0;
  if (!ok_) return false;
  // A separator added here would push the zero byte one past the buffer's end.
  if (length_ == limit_) {
    // No room for a separator: the path fits only when it takes none.
    return NeedsPathSeparator(host, buffer_) ? Fail() : true;
  }
  std::uint32_t added = 0;
  AddPathSeparator(host, buffer_, &added);
  length_ += added;
  if (appended != nullptr) *appended = added;
  return true;
}

bool JoinPath(Host& host, char* buffer, const char* directory, const char* name,
              std::size_t capacity) {
  // Earlier results can be ignored: a failure sticks, so the last Append reports it.
  PathBuilder path(buffer, capacity);
  path.Append(directory);
  path.AddSeparator(host);
  return path.Append(name);
}

bool ConcatPath(char* buffer, const char* first, const char* second, std::size_t capacity) {
  PathBuilder path(buffer, capacity);
  path.Append(first);
  return path.Append(second);
}

}  // namespace vyr
