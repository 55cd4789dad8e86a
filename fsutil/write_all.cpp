/*
 * Writes a whole buffer through one host call; a short write counts as failure.
 */
#include "fsutil/fsutil.h"

namespace vyr {

bool WriteAll(Host& host, FileHandle handle, const void* bytes, std::uint32_t length) {
  std::uint32_t written = 0;
  return host.HostWrite(handle, bytes, length, &written) == status::kOk && written == length;
}

}  // namespace vyr
