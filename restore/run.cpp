/*
 * Takes one restore from its options to its exit code. The paths are converted, the store is read
 * and compared with the live drives, and a plan is made; only then, and not in a dry run, is
 * anything changed. What stops the run before there is a plan goes through Run::Fail and gives 2.
 * Once there is a plan, problems are collected as lines, and their presence decides between 0 and
 * 1. Output that cannot be written gives 2 at either stage.
 */
#include "restore/run.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "compare/diff.h"
#include "compare/store_reader.h"
#include "compare/verify.h"
#include "copy/naming.h"
#include "display/progress_line.h"
#include "host/host_factory.h"
#include "host/read_only_host.h"
#include "restore/apply.h"
#include "restore/plan.h"
#include "restore/report.h"

namespace vyr::restore {
namespace {

// The original archive is the record with id 0; an empty catalogue gives false.
bool HasOriginalRecord(const compare::StoreModel& model) {
  for (const compare::CatalogueRecord& r : model.catalogue.contents.records)
    if (r.archiveId == 0) return true;
  return false;
}

// Holds the options by reference and does not own the streams, so it must not outlive the
// RunRestore call that makes it.
class Run {
 public:
  Run(const Options& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err) {}

  // Says what went wrong on `err` and, for --json, as an error document on `out`; gives 2.
  int Fail(std::string_view kind, const std::string& message) {
    // The result of WriteAll is dropped because the code is already 2 and WriteAll has put its own
    // message on `err`.
    std::fprintf(err_, "vyr-restore: %s\n", message.c_str());
    if (options_.json) WriteAll(out_, err_, ErrorJson(kind, message));
    return kCannotRestore;
  }
  bool Print(std::string_view text) { return WriteAll(out_, err_, text); }

  const Options& options_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace

// The flush makes an error that buffering would hide, such as a full disk, show up here and so
// reach the exit code. Empty text writes nothing but is still flushed.
bool WriteAll(std::FILE* out, std::FILE* err, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0)
    return true;
  std::fprintf(err, "vyr-restore: write error: %s\n", std::strerror(errno));
  return false;
}

int RunRestore(Host& host, const HostSetup& setup, const Options& options, std::FILE* out,
               std::FILE* err, bool progressLine) {
  Run run(options, out, err);
  const CodePageText page(setup.codePage);
  PlanRequest request;
  request.removeAdded = options.removeAdded;
  // Done before any drive is read: one path that the code page cannot express ends the whole call,
  // and the others are not restored without it.
  for (const std::string& p : options.paths) {
    std::string bytes;
    if (!page.FromUtf8(p, &bytes))
      return run.Fail("usage", "the path '" + p + "' cannot be written in code page " +
                                   std::to_string(setup.codePage));
    request.paths.push_back(bytes);
  }

  // Reading, comparing and planning all take `reading`. `host` itself is passed on only to
  // RemoveLeftovers and Apply, both inside the branch that a dry run skips.
  ReadOnlyHost reading(host);
  const char drive = compare::BootDriveLetter(reading);
  compare::StoreModel model;
  // The desktop copy is read directory by directory as the comparison walks it.
  switch (compare::ReadStore(reading, drive, &model, compare::DesktopTree::kByDirectory)) {
    case compare::ReadOutcome::kDriveNotMapped:
      return run.Fail("driveNotMapped",
                      std::string("drive ") + drive + ": (the boot drive) is not mapped");
    case compare::ReadOutcome::kNoStore:
      return run.Fail("noStore", std::string("no archive store on drive ") + drive + ": (neither " +
                                     model.storeDirectory + " nor " + model.bootDirectory +
                                     " exists)");
    case compare::ReadOutcome::kRead:
      break;
  }
  // Only a note: it is not among the problem lines, so it leaves the exit code as it is.
  if (!model.cutRunLeftovers.empty()) {
    std::fprintf(err, "vyr-restore: %s\n", model.cutRunLeftovers.c_str());
  }
  // Only a store read whole can vouch for what it holds.
  const auto incomplete = [&](const std::vector<std::string>& errors) {
    // Each error gets its own line on `err`; the JSON error document carries only the general
    // message.
    for (const std::string& e : errors) std::fprintf(err, "vyr-restore: %s\n", e.c_str());
    return run.Fail("incompleteRead",
                    std::string("the store on drive ") + drive + ": could not be read in full");
  };
  // Tested before the record is looked for, so a store that could not be read is reported as such
  // and not as one without an original archive.
  if (!model.readErrors.empty()) return incomplete(model.readErrors);
  if (!HasOriginalRecord(model))
    return run.Fail("noOriginalArchive", "the catalogue " + model.catalogue.file.path +
                                             " holds no record of id 0 (the original archive)");
  // The entries that match are needed only to tell which PATH arguments the archive holds.
  compare::DiffResult diff = compare::Diff(reading, setup, model, !request.paths.empty(), true);
  // Errors in reading the store end the run here. Those in `diff.readErrors` do not: they become
  // problem lines and give exit code 1.
  if (!diff.storeReadErrors.empty()) return incomplete(diff.storeReadErrors);
  if (diff.archivePath.empty())
    return run.Fail("noOriginalArchive",
                    diff.readErrors.empty() ? "no original archive" : diff.readErrors.front());
  // The record names a directory of the store, one name below it, and nothing else.
  if (naming::FoldPath(reading, naming::ParentPath(reading, diff.archivePath)) !=
      naming::FoldPath(reading, model.storeDirectory))
    return run.Fail("archiveOutsideStore", "the original archive's directory " + diff.archivePath +
                                               " is not in the store " + model.storeDirectory);

  const compare::Verification checks = compare::Verify(model);
  const Plan plan = MakePlan(reading, setup, model, checks, diff, request);
  // What the plan took over is not needed again while it is carried out.
  diff.differences = {};
  // `diff.readErrors` must stay, as the problem lines and the JSON document are made from it
  // below.
  diff.notHeld = {};
  diff.matched = {};

  // Stays empty in a dry run, which the report functions receive as a null pointer.
  std::optional<Applied> applied;
  if (!options.dryRun) {
    // The plan is printed before the first change, so when it cannot be written the run ends with
    // the drives untouched. With --json the plan goes out at the end, as part of the one document.
    if (!options.json && !run.Print(PlanText(plan, page))) return kCannotRestore;
    std::optional<display::ProgressLine> progress;
    if (!options.quiet && progressLine) progress.emplace(err, "Restoring");
    // What a killed restore or run left goes even when nothing is left to restore.
    RemoveLeftovers(host);
    applied = Apply(host, plan, model, progress ? &*progress : nullptr);
  }

  const std::vector<std::string> problems =
      ProblemLines(plan, applied ? &*applied : nullptr, diff.readErrors, page);
  for (const std::string& line : problems) std::fprintf(err, "vyr-restore: %s\n", line.c_str());
  // Holds for a dry run too: a plan with one refusal gives 1 although nothing was tried.
  const int code = problems.empty() ? kAllRestored : kNotAllRestored;
  std::string text;
  if (options.json) {
    text = PlanJson(plan, applied ? &*applied : nullptr, diff.readErrors, page, code);
  } else {
    // A real run has already printed its plan above. --quiet drops the summary but not the plan.
    if (options.dryRun) text = PlanText(plan, page);
    if (!options.quiet) text += SummaryText(plan, applied ? &*applied : nullptr, page);
  }
  // A failed write gives 2 even when the restore itself was carried out.
  return run.Print(text) ? code : kCannotRestore;
}

}  // namespace vyr::restore
