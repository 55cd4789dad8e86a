// Making the host a program runs on.
#pragma once

#include <memory>

#include "host/host.h"

namespace vyr {

// The Linux host configured from `envp` (null-terminated "NAME=value" strings), wrapped in the
// tracing host when VYR_TRACE asks for a trace.
std::unique_ptr<Host> NewHostFromEnvironment(const char* const* envp);

// Ends the trace of a run with its exit code (TracingHost::End) when `host`, made by
// NewHostFromEnvironment, traces; does nothing otherwise.
void EndTrace(Host& host, int exitCode);

}  // namespace vyr
