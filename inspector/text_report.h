// The report a person reads: one section per store file, aligned columns, the desktop copy as
// a tree, and with --verify the problems and changed key files.
#pragma once

#include "compare/store_model.h"
#include "compare/verify.h"
#include "display/report_output.h"
#include "host/host_setup.h"
#include "inspector/layers.h"
#include "inspector/tree_view.h"

namespace vyr::inspector {

// Each report is written to `output` as it is made; only a table's column widths are kept
// (measured in a first pass over its rows), never its rows.

// `verification` is null without --verify. `colour` adds terminal colours (the caller decides:
// --color, a terminal, TERM and NO_COLOR). `view` limits the desktop trees.
void TextReport(const StoreModel& model, const CodePageText& page, const Verification* verification,
                bool colour, const TreeView& view, ReportOutput* output);

// The catalogue's records as one table (--catalogue), with a note when they come from
// ARCHIVES.BAK or the catalogue ends in a partial record.
void CatalogueText(const StoreModel& model, const CodePageText& page, bool colour,
                   ReportOutput* output);

// The problems of a verification, one "problem  FILE: what" line each, nothing else
// (--verify --quiet); nothing when there is none.
void ProblemLines(const Verification& verification, const CodePageText& page, bool colour,
                  ReportOutput* output);

}  // namespace vyr::inspector
