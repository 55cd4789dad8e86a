// The host status that stands for a failed Linux call (the table is docs/statuses.md).
#pragma once

#include "host/types.h"

namespace vyr::linuxhost {

// Status of the host's own choosing for running out of file descriptors.
inline constexpr HostStatus kTooManyOpenFiles = 4;
// Status of the host's own choosing for a move between two drives.
inline constexpr HostStatus kNotSameDevice = 17;

// Maps errno of a failed call on an entry to a status: ENOENT gives 2 (the entry is gone),
// ENOTDIR 3; callers that walk directories map ENOENT on the way to 3 themselves.
HostStatus StatusFromErrno(int error);

// The same for a failed extended-attribute call: ENOTSUP/EOPNOTSUPP give 282, E2BIG, ERANGE
// and ENOSPC give 112.
HostStatus StatusFromXattrErrno(int error);

}  // namespace vyr::linuxhost
