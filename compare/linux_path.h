// The Linux path of a directory of the live drives, as the reading host resolves its VYR path.
#pragma once

#include <string>

#include "host/host.h"
#include "host/host_setup.h"

namespace vyr::compare {

// The Linux directory that the VYR path `vyrPath` of drive `drive` names, name by name as the
// host shows them (the letter case on disk); empty when it cannot be told.
std::string LinuxPathOf(Host& host, const CodePageText& page, const DriveSetup& drive,
                        const std::string& vyrPath);

}  // namespace vyr::compare
