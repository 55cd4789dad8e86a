// The report a person reads: one section per store file, aligned columns, the desktop copy as
// a tree, and with --verify the problems and changed key files.
#pragma once

#include <string>

#include "host/host_setup.h"
#include "inspector/store_model.h"
#include "inspector/tree_view.h"
#include "inspector/verify.h"

namespace vyr::inspector {

// `verification` is null without --verify. `colour` adds terminal colours (the caller decides:
// --color, a terminal, TERM and NO_COLOR). `view` limits the desktop trees.
std::string TextReport(const StoreModel& model, const CodePageText& page,
                       const Verification* verification, bool colour, const TreeView& view);

// The catalogue's records as one table (--catalogue), with a note when they come from
// ARCHIVES.BAK or the catalogue ends in a partial record.
std::string CatalogueText(const StoreModel& model, const CodePageText& page, bool colour);

// The problems of a verification, one "problem  FILE: what" line each, nothing else
// (--verify --quiet); empty when there is none.
std::string ProblemLines(const Verification& verification, const CodePageText& page, bool colour);

}  // namespace vyr::inspector
