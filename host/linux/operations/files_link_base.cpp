// HostSetLinkBase: the trees that copies link unchanged files from (link_base.h).
#include <new>

#include "host/linux/file_state.h"
#include "host/linux/copying/link_base.h"
#include "host/linux/linux_host.h"

namespace vyr::linuxhost {

HostStatus LinuxHost::HostSetLinkBase(const char* newTree, const char* earlierTree) {
  try {
    return SetLinkBase(*files_, newTree, earlierTree);
  } catch (const std::bad_alloc&) {
    files_->linkBase = LinkBase{};
    return status::kNotEnoughMemory;
  }
}

}  // namespace vyr::linuxhost
