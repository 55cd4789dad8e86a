// Reading `.LONGNAME` from arbitrary attribute values: the output stays within its 261 bytes,
// is empty whenever the result is 0, and otherwise is the recorded text.
#include <sys/xattr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "copy/long_names.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr;
  static const std::string file = fuzz::Scratch() / "NAMED";
  static const bool made = (testing::WriteFile(file, "x"), true);
  (void)made;
  if (size == 0) {
    removexattr(file.c_str(), "user..LONGNAME");
  } else if (setxattr(file.c_str(), "user..LONGNAME", data, size, 0) != 0) {
    return 0;  // larger than the file system keeps
  }
  auto host = fuzz::HostOn(fuzz::Scratch().path());
  // Exactly the documented 261 bytes, so that AddressSanitizer sees any byte written past them.
  auto output = std::make_unique<char[]>(261);
  std::memset(output.get(), 0x55, 261);
  const std::uint32_t found = ReadLongName(*host, "C:\\NAMED", output.get());
  const std::size_t length = strnlen(output.get(), 261);
  fuzz::Check(length <= 260, "the long name is not terminated within 261 bytes");
  if (found == 0) {
    fuzz::Check(length == 0, "no long name, yet the output is not empty");
    return 0;
  }
  fuzz::Check(found == 1, "a result other than 0 or 1");
  fuzz::Check(size >= 4 && data[0] == 0xFD && data[1] == 0xFF, "a value of another type taken");
  const std::size_t recorded = static_cast<std::size_t>(data[2] | data[3] << 8);
  fuzz::Check(length <= recorded && 4 + length <= size, "more text than the value holds");
  fuzz::Check(std::memcmp(output.get(), data + 4, length) == 0, "the text is not the value's");
  return 0;
}
