// Reading and writing one text attribute in the length-preceded form of `.LONGNAME`.
#include <cstring>
#include <string_view>

#include "copy/long_names.h"
#include "copy/mapped_file.h"
#include "fsutil/path_builder.h"
#include "fsutil/shell_block.h"
#include "host/ea_list.h"
#include "host/le_bytes.h"

namespace vyr {

namespace {
// The value list of a read has room for a value of this many bytes: the type and length words
// and up to 262 bytes of text.
constexpr std::uint32_t kReadValueRoom = 266;
// Text bytes the 261-byte output of a read can take with its terminator.
constexpr std::uint32_t kMaxReadText = 260;
// Bytes in front of the text: type word and length word.
constexpr std::uint32_t kTextHeader = 4;
}  // namespace

std::uint32_t ReadAsciiEa(Host& host, const char* path, const char* eaName, char* output) {
  output[0] = '\0';
  const std::size_t nameLength = std::strlen(eaName);
  if (nameLength == 0 || nameLength > 255) return 0;
  ShellBlock names(host, ea::kNameListOverhead + nameLength);
  const std::uint32_t capacity =
      ea::SingleListSize(static_cast<std::uint32_t>(nameLength), kReadValueRoom);
  ShellBlock values(host, capacity);
  if (!names || !values) return 0;
  ea::EncodeNameList(names.bytes(), eaName);
  if (host.HostQueryEas(path, names.bytes(), values.bytes(), capacity, nullptr) != 0) return 0;

  std::uint32_t found = 0;
  const std::string_view wanted(eaName, nameLength);
  ea::ForEachEntry(values.bytes(), capacity, [&](const ea::EntryView& entry) {
    if (found != 0 || entry.name != wanted || entry.valueLength < kTextHeader) return;
    if (le::Get16(entry.value) != kLengthPrecededText) return;
    const std::uint16_t textLength = le::Get16(entry.value + 2);
    // A length word past the value is malformed. A text longer than the output can hold is
    // not cut: a cut name is another name, so it counts as no text at all.
    if (textLength > entry.valueLength - kTextHeader || textLength > kMaxReadText) return;
    std::memcpy(output, entry.value + kTextHeader, textLength);
    output[textLength] = '\0';
    found = 1;
  });
  return found;
}

std::uint32_t ReadLongName(Host& host, const char* path, char* output) {
  return ReadAsciiEa(host, path, kLongNameEa, output);
}

std::size_t copying::AsciiEaListSize(const char* eaName, const char* text) {
  const std::size_t nameLength = std::strlen(eaName);
  const std::size_t textLength = std::strlen(text);
  if (nameLength == 0 || nameLength > 255 || textLength > UINT16_MAX - kTextHeader) return 0;
  const auto valueLength = static_cast<std::uint16_t>(kTextHeader + textLength);
  // The value is put together behind the list's room, then the list is encoded around it.
  return std::size_t{ea::SingleListSize(static_cast<std::uint32_t>(nameLength), valueLength)} +
         valueLength;
}

void copying::EncodeAsciiEaList(unsigned char* block, const char* eaName, const char* text) {
  const std::size_t nameLength = std::strlen(eaName);
  const std::size_t textLength = std::strlen(text);
  const auto valueLength = static_cast<std::uint16_t>(kTextHeader + textLength);
  const std::uint32_t listSize =
      ea::SingleListSize(static_cast<std::uint32_t>(nameLength), valueLength);
  unsigned char* value = block + listSize;
  le::Put16(value, kLengthPrecededText);
  le::Put16(value + 2, static_cast<std::uint16_t>(textLength));
  std::memcpy(value + kTextHeader, text, textLength);
  ea::EncodeSingle(block, std::string_view(eaName, nameLength), 0, value, valueLength);
}

std::uint32_t WriteAsciiEa(Host& host, const char* directory, const char* name, const char* eaName,
                           const char* text) {
  const std::size_t pathSize = std::strlen(directory) + std::strlen(name) + 2;
  ShellBlock path(host, pathSize);
  if (!path || !JoinPath(host, path.chars(), directory, name, pathSize)) return 0;
  const std::size_t listBytes = copying::AsciiEaListSize(eaName, text);
  if (listBytes == 0) return 0;
  ShellBlock list(host, listBytes);
  if (!list) return 0;
  copying::EncodeAsciiEaList(list.bytes(), eaName, text);
  return host.HostSetEas(path.chars(), list.bytes(), true) == 0 ? 1 : 0;
}

std::uint32_t WriteLongName(Host& host, const char* directory, const char* name,
                            const char* longName) {
  return WriteAsciiEa(host, directory, name, kLongNameEa, longName);
}

}  // namespace vyr
