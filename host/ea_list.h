// The packed byte layouts that carry extended attributes across the host interface.
//
// Attribute list (filled by HostQueryEas, taken by HostSetEas), little-endian, no padding:
//
//   offset 0   u32  listSize     bytes of the whole list, this field included
//   then, per attribute, one entry:
//   +0         u32  nextOffset   bytes from this entry to the next; 0 in the last entry
//   +4         u8   flags        always 0 when read back
//   +5         u8   nameLength   L, 1 to 255
//   +6         u16  valueLength  V, 0 to 65535
//   +8         L    name         bytes, then one zero byte
//   +9+L       V    value        bytes
//
// A list of one attribute therefore takes exactly L + V + 13 bytes, and an empty list takes 4,
// which 13 bytes hold. Entries stand one behind the other (nextOffset = 9 + L + V).
//
// Name list (names the one attribute HostQueryEas is to return):
//
//   offset 0   u32  listSize     bytes of the whole list (= 6 + L)
//   +4         u8   nameLength   L
//   +5         L    name         bytes, then one zero byte
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/le_bytes.h"

namespace vyr::ea {

inline constexpr std::uint32_t kListHeaderSize = 4;
inline constexpr std::uint32_t kEntryOverhead = 9;
inline constexpr std::uint32_t kNameListOverhead = 6;

// Bytes a list of one attribute with these sizes takes.
constexpr std::uint32_t SingleListSize(std::uint32_t nameLength, std::uint32_t valueLength) {
  return kListHeaderSize + kEntryOverhead + nameLength + valueLength;
}

// Writes a list holding one attribute into `out`, which has SingleListSize(...) bytes.
inline void EncodeSingle(unsigned char* out, std::string_view name, std::uint8_t flags,
                         const void* value, std::uint16_t valueLength) {
  const auto nameLength = static_cast<std::uint32_t>(name.size());
  le::Put32(out, SingleListSize(nameLength, valueLength));
  le::Put32(out + 4, 0);
  out[8] = flags;
  out[9] = static_cast<unsigned char>(nameLength);
  le::Put16(out + 10, valueLength);
  std::memcpy(out + 12, name.data(), name.size());
  out[12 + nameLength] = 0;
  if (valueLength != 0) std::memcpy(out + 13 + nameLength, value, valueLength);
}

// Writes a name list for `name` into `out`, which has kNameListOverhead + name.size() bytes.
inline void EncodeNameList(unsigned char* out, std::string_view name) {
  le::Put32(out, static_cast<std::uint32_t>(kNameListOverhead + name.size()));
  out[4] = static_cast<unsigned char>(name.size());
  std::memcpy(out + 5, name.data(), name.size());
  out[5 + name.size()] = 0;
}

// One attribute as a view into a list.
struct EntryView {
  std::uint8_t flags;
  std::string_view name;
  const unsigned char* value;
  std::uint16_t valueLength;
};

// Walks an attribute list of `capacity` bytes, checking every offset against the list's size
// and the capacity. Visit(EntryView) is called per entry in list order. Returns false when the
// list is malformed (nothing after the first bad entry is visited).
template <typename Visit>
bool ForEachEntry(const unsigned char* list, std::size_t capacity, Visit visit) {
  if (capacity < kListHeaderSize) return false;
  const std::uint32_t size = le::Get32(list);
  if (size < kListHeaderSize || size > capacity) return false;
  std::uint32_t at = kListHeaderSize;
  while (at < size) {
    if (size - at < kEntryOverhead) return false;
    const unsigned char* e = list + at;
    const std::uint32_t next = le::Get32(e);
    const std::uint8_t nameLength = e[5];
    const std::uint16_t valueLength = le::Get16(e + 6);
    const std::uint32_t entrySize = kEntryOverhead + nameLength + valueLength;
    if (nameLength == 0 || entrySize > size - at) return false;
    if (e[8 + nameLength] != 0) return false;
    visit(EntryView{e[4], std::string_view(reinterpret_cast<const char*>(e + 8), nameLength),
                    e + 9 + nameLength, valueLength});
    if (next == 0) return at + entrySize == size;
    if (next < entrySize || next > size - at) return false;
    at += next;
  }
  return at == size;
}

}  // namespace vyr::ea
