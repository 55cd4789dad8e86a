// Little-endian fields and fixed-width texts inside byte records: the on-disk records of the
// store and the extended-attribute lists of the host interface. The one set of these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyr::le {

inline void Put16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline std::uint16_t Get16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t Get32(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
  return value;
}

// Writes the zero-terminated text of `source` (at most sourceSize bytes read) into a field of
// `width` bytes: at most width - 1 characters, then zeros to the field's end.
inline void PutText(unsigned char* field, std::size_t width, const char* source,
                    std::size_t sourceSize) {
  std::memset(field, 0, width);
  for (std::size_t i = 0; i + 1 < width && i < sourceSize && source[i] != '\0'; ++i)
    field[i] = static_cast<unsigned char>(source[i]);
}
// Reads a text field of `width` bytes into `target` (targetSize bytes), always terminated: an
// unterminated field is cut.
inline void GetText(char* target, std::size_t targetSize, const unsigned char* field,
                    std::size_t width) {
  std::memset(target, 0, targetSize);
  for (std::size_t i = 0; i + 1 < targetSize && i < width && field[i] != 0; ++i)
    target[i] = static_cast<char>(field[i]);
}

}  // namespace vyr::le
