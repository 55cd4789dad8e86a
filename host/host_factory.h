// Making the host a program runs on.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace vyr {

// The Linux host configured from `envp` (null-terminated "NAME=value" strings), wrapped in the
// tracing host when VYR_TRACE asks for a trace, and outermost in the shortage guard
// (host/shortage_guard_host.h), so that no exception of the host reaches the program.
std::unique_ptr<Host> NewHostFromEnvironment(const char* const* envp);

// The run lock of the drive a program works on (`drive` a letter; 0: the boot drive): an
// advisory flock on the drive's Linux root, held until `host` (made by NewHostFromEnvironment)
// is destroyed. kExclusive for a program that changes the store there, kShared for one that
// only reads it. False when another program holds it in a way that excludes this one, or it
// cannot be taken; the trace says why, and `holder` (when given) names the programs that hold
// it, e.g. "vyr-mkarchive (process 4711)", or is left empty when they cannot be told. A drive
// that is not mapped holds no store: true.
enum class RunLock { kExclusive, kShared };
bool TakeRunLock(Host& host, RunLock kind, char drive = 0, std::string* holder = nullptr);

// Removes the working entries that ended programs left on the drives `host` may change, at
// once rather than at its first change: for a program that is about to write and may find
// nothing to change. Does nothing for a host of another kind.
void RemoveLeftovers(Host& host);

// Ends the trace of a run with its exit code (TracingHost::End) when `host`, made by
// NewHostFromEnvironment, traces; does nothing otherwise.
void EndTrace(Host& host, int exitCode);

}  // namespace vyr
