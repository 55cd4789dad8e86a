// Shared by the fuzz targets: a check that stops the fuzzer with a message, and a scratch drive
// made once per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/linux/linux_host.h"
#include "tests/support/test_support.h"

namespace vyr::fuzz {

// Stops the run (and so reports the input) when `condition` does not hold.
inline void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A directory that lives as long as the fuzzing process and is removed at its end.
inline testing::TempDir& Scratch() {
  static testing::TempDir dir;
  return dir;
}

// A Linux host whose drive C is `root`, with the extra environment given.
inline std::unique_ptr<linuxhost::LinuxHost> HostOn(const std::string& root,
                                                    std::vector<std::string> environment = {}) {
  environment.push_back("VYR_DRIVE_C=" + root);
  environment.push_back("VYR_BOOT_DRIVE=C");
  return testing::MakeHost(environment);
}

}  // namespace vyr::fuzz
