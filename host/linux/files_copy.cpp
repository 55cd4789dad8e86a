// HostCopy: one file or a whole tree (the work is in tree_copy.cpp).
#include "host/linux/linux_host.h"

namespace vyr::linuxhost {

HostStatus LinuxHost::HostCopy(const char*, const char*, std::uint32_t) {
  return status::kIoError;
}

}  // namespace vyr::linuxhost
