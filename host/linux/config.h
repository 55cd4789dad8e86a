// The host's configuration, read once from the environment at start.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/linux/names/codepage.h"

namespace vyr::linuxhost {

struct DriveConfig {
  bool mapped = false;
  std::string root;         // absolute Linux path of the drive's root directory, no trailing '/'
  bool shortNames = false;  // `shortnames`: takes 8.3 names only
  bool noEas = false;       // `noeas`: keeps no extended attributes
  bool readOnly = false;    // `ro`: write-protected
  // Why the drive is not mapped, when it is not ("VYR_DRIVE_C is not set", "root ... is not a
  // directory", "unknown option 'x'"): what a user must mend.
  std::string notMapped;
};

struct HostConfig {
  std::array<DriveConfig, 26> drives;  // index 0 is A
  unsigned bootDrive = 3;              // 1 = A; 0 when VYR_BOOT_DRIVE is not one letter
  unsigned currentDrive = 3;           // 1 = A
  std::optional<std::string> desktop;  // VYR_DESKTOP in the code page; none when unset
  const CodePage* codePage = nullptr;  // never null after ParseHostConfig
  bool libPathSet = false;             // VYR_LIBPATH given: modules come from .msg files
  std::vector<std::string> libPath;    // its directories, in order
  // Every variable of the environment, name and value, the value converted to the code page
  // (variables whose value cannot be represented are left out).
  std::vector<std::pair<std::string, std::string>> environment;
  // VYR_COPY_THREADS: threads of a tree copy (1: one after another); 0 when unset.
  unsigned copyThreads = 0;
  // VYR_TRACE: off, standard error, or lines appended to a file.
  enum class Trace { kOff, kStderr, kFile } trace = Trace::kOff;
  std::string traceFile;
  // Why a drive or value was refused, one line each, for the trace.
  std::vector<std::string> diagnostics;
};

// Reads the configuration from `envp` (a null-terminated array of "NAME=value"). Relative drive
// roots are taken from the working directory now.
HostConfig ParseHostConfig(const char* const* envp);

}  // namespace vyr::linuxhost
