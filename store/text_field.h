// The fixed-width text fields of the store's records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vyr {

// Copies the zero-terminated `text` into a field of `width` bytes (at least 1), cut to
// width - 1 characters, and fills the rest of the field with zeros.
inline void CopyTextField(char* field, std::size_t width, const char* text) {
  const std::size_t length = std::min(std::strlen(text), width - 1);
  std::memcpy(field, text, length);
  std::memset(field + length, 0, width - length);
}

// The same for a field that is an array of N bytes.
template <std::size_t N>
void CopyTextField(char (&field)[N], const char* text) {
  static_assert(N > 0);
  CopyTextField(field, N, text);
}

}  // namespace vyr
