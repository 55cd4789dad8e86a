// State of the Linux host's shell, window-system and module services.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "host/linux/config.h"
#include "host/linux/operations/message_module.h"
#include "host/types.h"

namespace vyr::linuxhost {

struct ShellState {
  // `config` must outlive the state (LinuxHost owns both).
  explicit ShellState(const HostConfig& config);
  ~ShellState();

  const HostConfig& config;
  // HostScanEnv's lookup: name to value, both in the code page, pointing into config.
  std::unordered_map<std::string_view, const std::string*> environment;
  // Loaded modules by handle; handles count from 1 and are never reused.
  std::map<ModuleHandle, MessageTable> modules;
  ModuleHandle nextModule = 1;
  // Anchors of the window system that are not terminated; they count from 1.
  std::set<UiAnchor> anchors;
  UiAnchor nextAnchor = 1;
};

}  // namespace vyr::linuxhost
