// The drives that the power-cut test cuts runs on: a boot drive C with key files (two of the
// default list missing), a read-only catalogue holding records of ids 3 and 5, and a desktop of
// long-named files and folders with one file of many blocks, some of whose names share one 8.3
// form; on C itself, or on a long-name drive D beside a C of 8.3 names.
#pragma once

#include <string>
#include <vector>

#include "tests/powercut/store_judge.h"

namespace vyr::powercut {

enum class DesktopPlace {
  // C:\Desktop on a boot drive of long names: one host copy copies it.
  kBootDrive,
  // D:\My Desktop on a long-name drive D, the boot drive C taking only 8.3 names: the copy
  // maps names, records long names and gives names that share an 8.3 form names of their own.
  kLongNameDrive,
};

// Lays the drives out below `top` (C at top/C, D at top/D; created when missing) and gives what
// a run must make of them.
StoreFacts LayOutDrive(const std::string& top, DesktopPlace place);

// After a run that archived the desktop: removes files and a folder from the desktop (a
// read-only file among them) and gives readme.txt other bytes, so that the earlier run's desktop
// copy holds what the desktop no longer does. `facts` follows.
void ChangeDesktop(const std::string& top, StoreFacts* facts);

// The environment of a run of vyr-mkarchive on the drives below `top`; `traced` for a run
// under strace.
std::vector<std::string> DriveEnvironment(const std::string& top, const StoreFacts& facts,
                                          bool traced);

}  // namespace vyr::powercut
