// What a host status means, in words for a message to the user.
#pragma once

#include <string>

#include "host/types.h"

namespace vyr::attrib {

// The number, the short name the trace shows and the meaning, e.g. "status 2 file-not-found
// (not found)"; a status without a known meaning gives the number and the name alone.
std::string StatusText(HostStatus s);

}  // namespace vyr::attrib
