// The boot drive that the power-cut test cuts runs on: key files (two of the default list
// missing), a desktop of long-named files and folders with one file of many blocks, and a
// read-only catalogue holding records of ids 3 and 5.
#pragma once

#include <string>
#include <vector>

#include "tests/powercut/store_judge.h"

namespace vyr::powercut {

// Lays the drive out with its root at `root` (created when missing) and gives what a run must
// make of it.
StoreFacts LayOutDrive(const std::string& root);

// The environment of a run of vyr-mkarchive on that drive; `traced` for a run under strace.
std::vector<std::string> DriveEnvironment(const std::string& root, bool traced);

}  // namespace vyr::powercut
