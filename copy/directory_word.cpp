// The attribute word of a directory that a mapped copy made.
#include "copy/mapped_file.h"

namespace vyr {

void copying::GiveDirectoryWord(Host& host, const char* target, std::uint32_t sourceWord) {
  const std::uint32_t word = sourceWord & (kAttrProtection | kAttrArchived);
  if (word == 0) return;
  // Dates and times of 0 leave the directory's own.
  FileStatus status{};
  status.attributes = word | kAttrDirectory;
  host.HostSetPathInfo(target, status);
}

}  // namespace vyr
