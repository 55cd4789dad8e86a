// The report for scripts: one JSON document with everything the text report shows. Field
// names are stable; docs/vyr-lsarchive.1 lists them.
#pragma once

#include <string>

#include "host/linux/codepage.h"
#include "inspector/store_model.h"
#include "inspector/verify.h"

namespace vyr::inspector {

// `verification` is null without --verify (the document then has no "verify" member).
std::string JsonReport(const StoreModel& model, const linuxhost::CodePage& page,
                       const Verification* verification);

}  // namespace vyr::inspector
