// Key-file list parsing on arbitrary bytes: never more than 100 entries, each a terminated path
// of at most 259 characters, every block given back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "store/key_file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr;
  // USER_INI is over the limit of a key path, so its short name yields nothing.
  static auto host = fuzz::HostOn(fuzz::Scratch().path(),
                                  {"USER_INI=" + std::string(300, 'u'), "SYSTEM_INI=C:\\SYS.INI"});
  if (size > 1 << 20) return 0;
  KeyFileList list;
  ParseKeyFileBuffer(*host, reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size),
                     &list);
  fuzz::Check(list.count <= kMaxKeyFiles, "more than 100 entries");
  for (std::uint16_t i = 0; i < list.count; ++i) {
    fuzz::Check(list.entries[i] != nullptr, "a counted slot is empty");
    fuzz::Check(std::strlen(list.entries[i]) <= kMaxPathChars, "an entry over 259 characters");
    fuzz::Check(std::strlen(list.entries[i]) < size, "an entry longer than the text");
  }
  for (std::uint16_t i = list.count; i < kMaxKeyFiles; ++i) {
    fuzz::Check(list.entries[i] == nullptr, "a slot behind the count is filled");
  }
  ReleaseKeyFileList(*host, &list);
  return 0;
}
