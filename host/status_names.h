// The short name of each host status, as the trace and the manual pages show it beside the
// number (docs/statuses.md lists them with their causes).
#pragma once

#include "host/types.h"

namespace vyr {

// "ok" for 0, for instance "write-protected" for 19; "unknown" for a number the host never
// gives.
const char* StatusName(HostStatus status);

}  // namespace vyr
