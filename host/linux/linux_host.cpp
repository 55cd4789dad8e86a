/*
 * Builds the host from its configuration: config_ is declared first and so initialized first, and
 * both states are made from that member, not from the moved-from parameter.
 */
#include "host/linux/linux_host.h"

#include <utility>

#include "host/linux/file_state.h"
#include "host/linux/operations/shell_state.h"

namespace vyr::linuxhost {

LinuxHost::LinuxHost(HostConfig config)
    : config_(std::move(config)),
      files_(std::make_unique<FileState>(config_)),
      shell_(std::make_unique<ShellState>(config_)) {}

// Defined here, where FileState and ShellState are complete, as unique_ptr needs to delete them.
LinuxHost::~LinuxHost() = default;

void LinuxHost::SetNoteSink(std::function<void(std::string_view)> sink) {
  files_->notes.SetSink(std::move(sink));
}

}  // namespace vyr::linuxhost
