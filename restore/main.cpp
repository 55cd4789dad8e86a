// vyr-restore: puts the original archive back on the live drives. It reads the store and the
// live drives through a host that cannot change anything, checks the archive as
// `vyr-lsarchive --verify` does, compares it with the live drives as `--diff` does and plans
// one action per entry that differs; with --dry-run it prints the plan, else it carries it
// out, every file whole or not at all, holding the store's run lock throughout.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "copy/naming.h"
#include "host/host_factory.h"
#include "host/host_setup.h"
#include "inspector/diff.h"
#include "inspector/json_report.h"
#include "inspector/read_only_host.h"
#include "inspector/store_reader.h"
#include "inspector/verify.h"
#include "restore/apply.h"
#include "restore/command_line.h"
#include "restore/plan.h"
#include "restore/progress_line.h"
#include "restore/report.h"

extern char** environ;

namespace {

using namespace vyr::restore;

constexpr int kAllRestored = 0;
constexpr int kNotAllRestored = 1;
constexpr int kCannotRestore = 2;

// Writes all of `text` to standard output; false (with a message) when it cannot.
bool Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "vyr-restore: write error: %s\n", std::strerror(errno));
  return false;
}

// Says what went wrong on standard error and, for --json, as an error document on standard
// output; gives 2.
int Fail(const Options& options, std::string_view kind, const std::string& message) {
  std::fprintf(stderr, "vyr-restore: %s\n", message.c_str());
  if (options.json) Print(vyr::inspector::JsonError(kind, message));
  return kCannotRestore;
}

bool HasOriginalRecord(const vyr::inspector::StoreModel& model) {
  for (const vyr::inspector::CatalogueRecord& r : model.catalogue.contents.records)
    if (r.archiveId == 0) return true;
  return false;
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vyr-restore: %s\nTry 'vyr-restore --help' for more information.\n",
                 error.c_str());
    if (options.json) Print(vyr::inspector::JsonError("usage", error));
    return kCannotRestore;
  }
  if (options.help) return Print(UsageText()) ? kAllRestored : kCannotRestore;
  if (options.version) return Print(VersionText(VYR_VERSION)) ? kAllRestored : kCannotRestore;

  const vyr::HostSetup setup = vyr::ReadHostSetup(environ);
  const vyr::CodePageText page(setup.codePage);
  PlanRequest request;
  request.removeAdded = options.removeAdded;
  for (const std::string& p : options.paths) {
    std::string bytes;
    if (!page.FromUtf8(p, &bytes))
      return Fail(
          options, "usage",
          "the path '" + p + "' cannot be written in code page " + std::to_string(setup.codePage));
    request.paths.push_back(bytes);
  }

  std::unique_ptr<vyr::Host> real = vyr::NewHostFromEnvironment(environ);
  if (real == nullptr) return Fail(options, "noHost", "the drives cannot be set up");
  vyr::inspector::ReadOnlyHost reading(*real);
  const char drive = vyr::inspector::BootDriveLetter(reading);
  // Nothing else changes the store or reads it while the restore runs.
  if (!vyr::TakeRunLock(*real, vyr::RunLock::kExclusive, drive)) {
    return Fail(options, "runInProgress",
                std::string("another program (vyr-mkarchive, vyr-lsarchive or vyr-restore) is "
                            "using the store on drive ") +
                    drive + ": (or it cannot be locked); try again when it has ended");
  }
  vyr::inspector::StoreModel model;
  switch (vyr::inspector::ReadStore(reading, drive, &model)) {
    case vyr::inspector::ReadOutcome::kDriveNotMapped:
      return Fail(options, "driveNotMapped",
                  std::string("drive ") + drive + ": (the boot drive) is not mapped");
    case vyr::inspector::ReadOutcome::kNoStore:
      return Fail(options, "noStore",
                  std::string("no archive store on drive ") + drive + ": (neither " +
                      model.storeDirectory + " nor " + model.bootDirectory + " exists)");
    case vyr::inspector::ReadOutcome::kRead:
      break;
  }
  // Only a store read whole can vouch for what it holds.
  if (!model.readErrors.empty()) {
    for (const std::string& e : model.readErrors)
      std::fprintf(stderr, "vyr-restore: %s\n", e.c_str());
    return Fail(options, "incompleteRead",
                std::string("the store on drive ") + drive + ": could not be read in full");
  }
  if (!HasOriginalRecord(model))
    return Fail(options, "noOriginalArchive",
                "the catalogue " + model.catalogue.file.path +
                    " holds no record of id 0 (the original archive)");
  const vyr::inspector::DiffResult diff = vyr::inspector::Diff(reading, setup, model);
  if (diff.archivePath.empty())
    return Fail(options, "noOriginalArchive",
                diff.readErrors.empty() ? "no original archive" : diff.readErrors.front());
  // The record names a directory of the store, one name below it, and nothing else.
  if (vyr::naming::FoldPath(reading, vyr::naming::ParentPath(reading, diff.archivePath)) !=
      vyr::naming::FoldPath(reading, model.storeDirectory))
    return Fail(options, "archiveOutsideStore",
                "the original archive's directory " + diff.archivePath + " is not in the store " +
                    model.storeDirectory);

  const vyr::inspector::Verification checks = vyr::inspector::Verify(model);
  const Plan plan = MakePlan(reading, setup, model, checks, diff, request);

  std::optional<Applied> applied;
  if (!options.dryRun) {
    if (!options.json && !Print(PlanText(plan, page))) return kCannotRestore;
    std::optional<ProgressLine> progress;
    if (!options.quiet && isatty(STDERR_FILENO) == 1) progress.emplace(stderr);
    applied = Apply(*real, plan, model, progress ? &*progress : nullptr);
  }

  const std::vector<std::string> problems =
      ProblemLines(plan, applied ? &*applied : nullptr, diff.readErrors, page);
  for (const std::string& line : problems) std::fprintf(stderr, "vyr-restore: %s\n", line.c_str());
  const int code = problems.empty() ? kAllRestored : kNotAllRestored;
  std::string out;
  if (options.json) {
    out = PlanJson(plan, applied ? &*applied : nullptr, diff.readErrors, page, code);
  } else {
    if (options.dryRun) out = PlanText(plan, page);
    if (!options.quiet) out += SummaryText(plan, applied ? &*applied : nullptr);
  }
  return Print(out) ? code : kCannotRestore;
}

}  // namespace

// A shortage of memory (or any other failure thrown) ends the program with a message, never
// with an uncaught exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vyr-restore: not enough memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyr-restore: %s\n", e.what());
  }
  return kCannotRestore;
}
