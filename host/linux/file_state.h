// State of the Linux host's file services: open files, searches, current directories, caches.
#pragma once

#include "host/linux/config.h"

namespace vyr::linuxhost {

struct FileState {
  explicit FileState(const HostConfig& config);
  ~FileState();
};

}  // namespace vyr::linuxhost
