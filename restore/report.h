// What vyr-restore prints: the plan one line per action (in the line form of
// `vyr-lsarchive --diff`), what could not be restored, a summary, and the JSON document of the
// plan and its outcome.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_setup.h"
#include "restore/apply.h"
#include "restore/plan.h"

namespace vyr::restore {

// The version of the JSON document's layout; it goes up when a member changes meaning or goes
// away.
inline constexpr unsigned kJsonSchemaVersion = 1;

// One line per action: "restore content C:\STARTUP.CMD from C:\VYR\ARCHIVES\0X\3", "keep added
// C:\Desktop\new.txt", ...
std::string PlanText(const Plan& plan, const CodePageText& page);

// The lines of standard error: each entry the plan refuses, each failure of `applied` (null
// for a dry run) with the host's status and its name, each PATH the archive does not hold,
// and each part of the drives that could not be read.
std::vector<std::string> ProblemLines(const Plan& plan, const Applied* applied,
                                      const std::vector<std::string>& readErrors,
                                      const CodePageText& page);

// The last line: what was restored of what the plan counted (or, for a dry run, would be),
// removed, kept and not restored; or, when nothing differs, what was asked for and the archive
// it is as.
std::string SummaryText(const Plan& plan, const Applied* applied, const CodePageText& page);

// The document of a call that ends with exit status 2 before anything was planned: the
// version and an "error" member {"kind", "message"}.
std::string ErrorJson(std::string_view kind, std::string_view message);

// The whole document: the plan, each action's outcome (null `applied`: a dry run, every
// outcome "planned"), what could not be read, and the exit status.
std::string PlanJson(const Plan& plan, const Applied* applied,
                     const std::vector<std::string>& readErrors, const CodePageText& page,
                     int exitStatus);

}  // namespace vyr::restore
