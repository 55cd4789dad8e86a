// What a host status means, in words for a message to the user.
#pragma once

#include <string>

#include "host/types.h"

namespace vyr::attrib {

// "status 2 (not found)" and the like; a status without a known meaning gives "status N".
std::string StatusText(HostStatus s);

}  // namespace vyr::attrib
