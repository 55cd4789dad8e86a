// The output of --diff: one line per part of the archive that could not be compared, per
// difference and per live entry the archive could not hold, as text or as one JSON document
// (docs/lsarchive-json.md).
#pragma once

#include <string>

#include "compare/diff.h"
#include "compare/store_model.h"
#include "host/host_setup.h"
#include "inspector/layers.h"

namespace vyr::inspector {

// `quiet`: the lines alone, nothing when nothing differs.
std::string DiffText(const StoreModel& model, const DiffResult& diff, const CodePageText& page,
                     bool colour, bool quiet);
std::string DiffJson(const StoreModel& model, const DiffResult& diff, const CodePageText& page);

}  // namespace vyr::inspector
