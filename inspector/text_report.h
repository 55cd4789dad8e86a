// The report a person reads: one section per store file, aligned columns, the desktop copy as
// a tree, and with --verify the problems and changed key files.
#pragma once

#include <string>

#include "host/linux/codepage.h"
#include "inspector/store_model.h"
#include "inspector/verify.h"

namespace vyr::inspector {

// `verification` is null without --verify. `colour` adds terminal colours (the caller decides:
// a terminal, and NO_COLOR not set).
std::string TextReport(const StoreModel& model, const linuxhost::CodePage& page,
                       const Verification* verification, bool colour);

}  // namespace vyr::inspector
