// Extended attributes as the restore reads and writes them: all of an entry's by name, and the
// host's attribute lists (host/ea_list.h) that set some of them or leave them out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "restore/plan.h"

namespace vyr::restore {

using EaMap = std::map<std::string, std::string>;

// Every extended attribute of `path`; empty on a drive that keeps none; none (with *failure
// set) when they cannot be read.
std::optional<EaMap> ReadEas(Host& host, const std::string& path, HostStatus* failure);

// An attribute list holding `changes` (an empty value leaves an attribute out); empty when
// there are none.
std::vector<unsigned char> EncodeChanges(const EaChanges& changes);

// `eas` with `changes` applied.
EaMap WithChanges(EaMap eas, const EaChanges& changes);

// What turns the attributes `now` into `wanted`: each one wanted that differs, and an empty
// value for each one not wanted.
EaChanges Difference(const EaMap& now, const EaMap& wanted);

}  // namespace vyr::restore
