// The Linux host's shell library, window system, environment, clock and module services.
#include <cstdlib>

#include "host/linux/linux_host.h"
#include "host/linux/shell_state.h"

namespace vyr::linuxhost {

ShellState::ShellState(const HostConfig& config) : config_(config) {}
ShellState::~ShellState() = default;

// Plain heap blocks. A request for 0 bytes still gets a block of its own, so that null always
// means a shortage.
void* LinuxHost::ShellAlloc(std::uint32_t size, std::uint32_t /*flags*/) {
  return std::malloc(size == 0 ? 1 : size);
}

void LinuxHost::ShellFree(void* block) {
  std::free(block);
}

}  // namespace vyr::linuxhost
