// State of the Linux host's shell, window-system and module services.
#pragma once

#include "host/linux/config.h"

namespace vyr::linuxhost {

struct ShellState {
  explicit ShellState(const HostConfig& config);
  ~ShellState();

  const HostConfig& config_;
};

}  // namespace vyr::linuxhost
