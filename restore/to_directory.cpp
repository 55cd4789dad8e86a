#include "restore/to_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compare/diff.h"
#include "compare/linux_path.h"
#include "compare/original_archive.h"
#include "compare/store_reader.h"
#include "compare/verify.h"
#include "copy/naming.h"
#include "display/progress_line.h"
#include "host/host_factory.h"
#include "host/read_only_host.h"
#include "restore/apply.h"
#include "restore/plan.h"
#include "restore/report.h"
#include "restore/run.h"
#include "restore/target_drive.h"
#include "restore/target_paths.h"

namespace vyr::restore {
namespace {

constexpr const char* kForceReplaces = "--force replaces it";

class ToDirectory {
 public:
  ToDirectory(const Options& options, const char* const* envp, std::FILE* out, std::FILE* err,
              bool progressLine, const WritingHost& writingHost)
      : options_(options),
        envp_(envp),
        out_(out),
        err_(err),
        progressLine_(progressLine),
        writingHost_(writingHost) {}

  int Run();

 private:
  int Fail(std::string_view kind, const std::string& message) {
    std::fprintf(err_, "vyr-restore: %s\n", message.c_str());
    if (options_.json) WriteAll(out_, err_, ErrorJson(kind, message));
    return kCannotRestore;
  }
  // Why DIR may not be written: it lies in the store or holds it; empty when it may.
  std::string AgainstTheStore(const HostSetup& setup, const std::string& dir);
  // Reads the store through `reading` into `model_`; a nonzero exit code when it cannot be.
  int ReadArchive(Host& reading);
  // Live paths of the desktop, by the archive's entries they match: how a PATH of an 8.3
  // desktop names an entry that comes back below DIR under its long name.
  std::unordered_map<std::string, std::string> LiveMatches(Host& reading, const HostSetup& setup);
  // The PATH arguments as places below DIR.
  bool AskedBelow(Host& reading, const HostSetup& setup, const TargetPaths& places,
                  std::vector<std::string>* asked);
  // The record's desktop and the index's key paths moved below DIR.
  void MoveArchiveBelow(const TargetPaths& places);
  // The plan of an in-place restore made into one of DIR: nothing of DIR that the archive does
  // not hold is touched, and without --force what stands below DIR already is left and named.
  void FitPlan(Host& reading, const TargetPaths& places, const compare::DiffResult& diff,
               const std::vector<std::string>& asked, Plan* plan);

  const Options& options_;
  const char* const* envp_;
  std::FILE* out_;
  std::FILE* err_;
  bool progressLine_;
  const WritingHost& writingHost_;
  compare::StoreModel model_;
  std::string archivePath_;
};

std::string ToDirectory::AgainstTheStore(const HostSetup& setup, const std::string& target) {
  std::unique_ptr<Host> host = NewHostFromEnvironment(envp_);
  if (host == nullptr) return "";
  ReadOnlyHost reading(*host);
  const char drive = compare::BootDriveLetter(reading);
  const DriveSetup& d = setup.drives[static_cast<std::size_t>((drive & ~0x20) - 'A')];
  if (!d.mapped) return "";
  const CodePageText page(setup.codePage);
  // Below the drive's root names are compared as the host compares them: without letter case.
  const std::string root = AbsoluteDirectory(d.linuxRoot);
  const auto folded = [&](const std::string& path) {
    if (!Within(path, root)) return path;
    std::string out = path;
    for (std::size_t i = root.size(); i < out.size(); ++i)
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    return out;
  };
  for (const char* name : {"\\VYR\\ARCHIVES", "\\VYR\\BOOT"}) {
    const std::string linux = compare::LinuxPathOf(reading, page, d, std::string(1, drive) + ":" + name);
    if (linux.empty()) continue;
    const std::string store = folded(AbsoluteDirectory(linux));
    const std::string dir = folded(target);
    if (Within(dir, store)) return target + " lies in the archive store";
    if (Within(store, dir)) return target + " holds the archive store";
  }
  return "";
}

int ToDirectory::ReadArchive(Host& reading) {
  const char drive = compare::BootDriveLetter(reading);
  switch (compare::ReadStore(reading, drive, &model_)) {
    case compare::ReadOutcome::kDriveNotMapped:
      return Fail("driveNotMapped", std::string("drive ") + drive + ": (the boot drive) is not mapped");
    case compare::ReadOutcome::kNoStore:
      return Fail("noStore", std::string("no archive store on drive ") + drive + ": (neither " +
                                 model_.storeDirectory + " nor " + model_.bootDirectory + " exists)");
    case compare::ReadOutcome::kRead:
      break;
  }
  if (!model_.cutRunLeftovers.empty())
    std::fprintf(err_, "vyr-restore: %s\n", model_.cutRunLeftovers.c_str());
  if (!model_.readErrors.empty()) {
    for (const std::string& e : model_.readErrors) std::fprintf(err_, "vyr-restore: %s\n", e.c_str());
    return Fail("incompleteRead", std::string("the store on drive ") + drive + ": could not be read in full");
  }
  const compare::CatalogueRecord* record = compare::OriginalRecord(model_);
  if (record == nullptr)
    return Fail("noOriginalArchive", "the catalogue " + model_.catalogue.file.path +
                                         " holds no record of id 0 (the original archive)");
  const compare::ArchiveDirectory* archive = compare::OriginalArchive(model_);
  if (archive == nullptr || !archive->present) return Fail("noOriginalArchive", "no original archive");
  archivePath_ = archive->path;
  if (naming::FoldPath(reading, naming::ParentPath(reading, archivePath_)) !=
      naming::FoldPath(reading, model_.storeDirectory))
    return Fail("archiveOutsideStore", "the original archive's directory " + archivePath_ +
                                           " is not in the store " + model_.storeDirectory);
  return kAllRestored;
}

std::unordered_map<std::string, std::string> ToDirectory::LiveMatches(Host& reading,
                                                                      const HostSetup& setup) {
  std::unordered_map<std::string, std::string> matches;
  compare::DiffResult diff = compare::Diff(reading, setup, model_, true);
  for (const compare::Match& m : diff.matched)
    matches.emplace(naming::FoldPath(reading, m.path), m.archivedPath);
  for (std::size_t i = diff.firstDesktopDifference; i < diff.differences.size(); ++i) {
    const compare::Difference& d = diff.differences[i];
    if (!d.archivedPath.empty()) matches.emplace(naming::FoldPath(reading, d.path), d.archivedPath);
  }
  return matches;
}

bool ToDirectory::AskedBelow(Host& reading, const HostSetup& setup, const TargetPaths& places,
                             std::vector<std::string>* asked) {
  const CodePageText page(setup.codePage);
  std::vector<std::string> paths;
  for (const std::string& p : options_.paths) {
    std::string bytes;
    if (!page.FromUtf8(p, &bytes)) {
      Fail("usage", "the path '" + p + "' cannot be written in code page " +
                        std::to_string(setup.codePage));
      return false;
    }
    paths.push_back(bytes);
  }
  // The names of an 8.3 desktop copied to long names come back below DIR as the archive holds
  // them: such a PATH is found through the entry of the archive it matches.
  std::unordered_map<std::string, std::string> matches;
  const compare::CatalogueRecord* record = compare::OriginalRecord(model_);
  const std::string desktop = record != nullptr ? std::string(record->desktopPath) : "";
  const DriveSetup* desktopDrive =
      desktop.size() >= 2 && desktop[1] == ':' && (desktop[0] & ~0x20) >= 'A' &&
              (desktop[0] & ~0x20) <= 'Z'
          ? &setup.drives[static_cast<std::size_t>((desktop[0] & ~0x20) - 'A')]
          : nullptr;
  if (!paths.empty() && desktopDrive != nullptr && desktopDrive->shortNames)
    matches = LiveMatches(reading, setup);
  const std::string copy = naming::FoldPath(reading, naming::JoinName(reading, archivePath_, "DESKTOP"));
  for (const std::string& p : paths) {
    const auto m = matches.find(naming::FoldPath(reading, places.Qualified(p)));
    if (m != matches.end() && naming::FoldPath(reading, m->second).rfind(copy, 0) == 0) {
      asked->push_back(places.DesktopPath() + m->second.substr(copy.size()));
      continue;
    }
    const std::string placed = places.Of(p);
    asked->push_back(placed.empty() ? p : placed);
  }
  return true;
}

void ToDirectory::MoveArchiveBelow(const TargetPaths& places) {
  for (compare::CatalogueRecord& r : model_.catalogue.contents.records) {
    if (r.archiveId == 0 && !r.desktopPath.empty()) r.desktopPath = places.DesktopPath();
  }
  for (compare::ArchiveDirectory& a : model_.archives) {
    if (a.path != archivePath_) continue;
    for (compare::KeyEntry& e : a.keys.entries) {
      const std::string source(compare::FieldText(e.entry.sourcePath));
      if (source.empty()) continue;
      // A path too long to stand below DIR is left empty: the plan refuses it.
      const std::string placed = places.KeyPath(source);
      std::fill(std::begin(e.entry.sourcePath), std::end(e.entry.sourcePath), '\0');
      placed.copy(e.entry.sourcePath, sizeof e.entry.sourcePath - 1);
    }
  }
}

void ToDirectory::FitPlan(Host& reading, const TargetPaths& places,
                          const compare::DiffResult& diff, const std::vector<std::string>& asked,
                          Plan* plan) {
  const auto fold = [&](const std::string& p) { return naming::FoldPath(reading, p); };
  std::vector<std::string> wanted;
  for (const std::string& w : asked) wanted.push_back(fold(w));
  const auto isAsked = [&](const std::string& path) {
    if (wanted.empty()) return true;
    const std::string f = fold(path);
    for (const std::string& w : wanted)
      if (f == w || f.rfind(w + "\\", 0) == 0) return true;
    return false;
  };
  std::vector<Action> kept;
  std::unordered_set<std::string> planned;
  for (Action& a : plan->actions) {
    // What DIR holds beyond the archive, and the key files the lists name now, are not its.
    if (a.step == Step::kKeepAdded || a.step == Step::kKeepNotHeld || a.step == Step::kRemoveAdded)
      continue;
    // CONFIG.SYS from CONFIG.X is planned at its live path.
    if (!places.OnTarget(a.path) && a.keyFile && Restores(a.step)) a.path = places.KeyPath(a.path);
    // A directory's attributes and extended attributes are put back without --force too: a run
    // cut off after making a directory leaves them unset, and the next one finishes the job.
    // They hold no bytes of anyone's; what stands below the directory is left as it is.
    const bool directoryMetadata =
        a.directory && (a.step == Step::kAttributes || a.step == Step::kEas);
    if (!options_.force && !directoryMetadata) {
      if (a.step == Step::kContent || a.step == Step::kAttributes || a.step == Step::kEas) {
        a.step = Step::kRefused;
        a.detail = "it is there already (" + a.detail + "); " + kForceReplaces;
      } else if (a.step == Step::kRefused) {
        const std::string other = "--remove-added removes it";
        if (const std::size_t at = a.detail.find(other); at != std::string::npos)
          a.detail.replace(at, other.size(), kForceReplaces);
      }
    }
    planned.insert(fold(a.path));
    kept.push_back(std::move(a));
  }
  plan->actions = std::move(kept);
  plan->desktopPath = places.DesktopPath().empty() ? plan->desktopPath : places.DesktopPath();
  if (options_.force) return;
  // Files below DIR that are as the archive holds them are left too, and named.
  const auto there = [&](const std::string& path, const std::string& from, bool keyFile) {
    Action a;
    a.step = Step::kRefused;
    a.path = path;
    a.archivedPath = from;
    a.keyFile = keyFile;
    a.detail = std::string("it is there already, as the archive holds it; ") + kForceReplaces;
    plan->actions.push_back(std::move(a));
  };
  for (const compare::ArchiveDirectory& archive : model_.archives) {
    if (archive.path != archivePath_) continue;
    for (const compare::KeyEntry& e : archive.keys.entries) {
      const std::string source(compare::FieldText(e.entry.sourcePath));
      const std::string copy(compare::FieldText(e.entry.archivedPath));
      if (source.empty() || copy.empty() || planned.count(fold(source)) != 0 || !isAsked(source))
        continue;
      FileStatus info;
      if (reading.HostQueryPathInfo(source.c_str(), &info) != status::kOk) continue;
      planned.insert(fold(source));
      there(source, copy, true);
    }
  }
  for (const compare::Match& m : diff.matched)
    if (!m.directory && !m.archivedDirectory && planned.count(fold(m.path)) == 0 && isAsked(m.path))
      there(m.path, m.archivedPath, false);
}

int ToDirectory::Run() {
  const HostSetup given = ReadHostSetup(envp_);
  const char letter = FreeDriveLetter(given);
  if (letter == 0) return Fail("usage", "no drive letter is free to map " + options_.to + " onto");
  const std::string dir = AbsoluteDirectory(options_.to);
  struct stat st {};
  const bool exists = stat(dir.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) return Fail("usage", options_.to + " is not a directory");
  if (const std::string why = AgainstTheStore(given, dir); !why.empty())
    return Fail("targetInStore", why + ": --to writes elsewhere");

  // A dry run makes nothing: the drive of a DIR that does not exist yet stands on an empty
  // directory of its own.
  std::optional<ScratchDirectory> scratch;
  std::string root = dir;
  if (!exists) {
    if (options_.dryRun) {
      scratch.emplace();
      root = scratch->path();
      if (root.empty()) return Fail("usage", "no empty directory can be made for the dry run");
    } else if (std::string why; !MakeDirectories(dir, &why)) {
      return Fail("usage", options_.to + " cannot be made: " + why);
    }
  }
  Environment planning(envp_);
  planning.Set(std::string("VYR_DRIVE_") + letter, root);
  Environment writing = planning;
  ProtectDrives(given, letter, &writing);

  std::unique_ptr<Host> host = NewHostFromEnvironment(planning.Pointers());
  if (host == nullptr) {
    std::fprintf(err_, "vyr-restore: the drives cannot be set up\n");
    return kCannotRestore;
  }
  const HostSetup setup = ReadHostSetup(planning.Pointers());
  ReadOnlyHost reading(*host);
  const char drive = compare::BootDriveLetter(reading);
  // The store is only read: a shared lock keeps a run of vyr-mkarchive out meanwhile.
  if (std::string holder; !TakeRunLock(*host, RunLock::kShared, drive, &holder)) {
    const std::string store = std::string("the store on drive ") + drive + ":";
    return Fail("runInProgress", (holder.empty() ? "the run lock of " + store + " cannot be taken"
                                                 : holder + " holds " + store + " (its run lock)") +
                                     "; try again when it has ended");
  }
  if (const int code = ReadArchive(reading); code != kAllRestored) return code;
  const compare::Verification checks = compare::Verify(model_);
  const compare::CatalogueRecord* record = compare::OriginalRecord(model_);
  const TargetPaths places(reading, letter, record->desktopPath, setup.currentDrive);
  PlanRequest request;
  request.removeAdded = options_.force;  // entries of the other kind below DIR then go
  if (!AskedBelow(reading, given, places, &request.paths)) return kCannotRestore;

  MoveArchiveBelow(places);
  compare::DiffResult diff = compare::Diff(reading, setup, model_, true);
  if (diff.archivePath.empty())
    return Fail("noOriginalArchive",
                diff.readErrors.empty() ? "no original archive" : diff.readErrors.front());
  Plan plan = MakePlan(reading, setup, model_, checks, diff, request);
  FitPlan(reading, places, diff, request.paths, &plan);
  diff.differences = {};
  diff.notHeld = {};
  diff.matched = {};

  // What is shown names the places below DIR as Linux paths.
  const CodePageText page(setup.codePage);
  std::string shownDir;
  if (!page.FromUtf8(options_.to, &shownDir)) shownDir = std::string(1, letter) + ":";
  const auto shown = [&](const Plan& p) {
    Plan s = p;
    for (Action& a : s.actions) a.path = places.Shown(a.path, shownDir);
    for (std::string& e : s.pathErrors) e = places.Shown(e, shownDir);
    s.desktopPath = places.Shown(s.desktopPath, shownDir);
    for (std::size_t i = 0; i < s.asked.size() && i < options_.paths.size(); ++i)
      page.FromUtf8(options_.paths[i], &s.asked[i]);
    return s;
  };
  Plan shownPlan = shown(plan);
  // A PATH the archive does not hold is named as it was given.
  shownPlan.pathErrors.clear();
  for (const std::string& e : plan.pathErrors)
    for (std::size_t i = 0; i < request.paths.size(); ++i)
      if (e.rfind(request.paths[i] + ": ", 0) == 0) {
        shownPlan.pathErrors.push_back(shownPlan.asked[i] + e.substr(request.paths[i].size()));
        break;
      }

  std::optional<Applied> applied;
  std::unique_ptr<Host> writer;
  if (!options_.dryRun) {
    if (!options_.json && !WriteAll(out_, err_, PlanText(shownPlan, page))) return kCannotRestore;
    writer = NewHostFromEnvironment(writing.Pointers());
    if (writer == nullptr) {
      std::fprintf(err_, "vyr-restore: the drives cannot be set up\n");
      return kCannotRestore;
    }
    std::optional<display::ProgressLine> progress;
    if (!options_.quiet && progressLine_) progress.emplace(err_, "Restoring");
    Host& through = writingHost_(*writer);
    // What a killed run left below DIR goes even when nothing is left to write.
    RemoveLeftovers(through);
    applied = Apply(through, plan, model_, progress ? &*progress : nullptr);
    for (Failure& f : applied->failures) f.path = places.Shown(f.path, shownDir);
  }
  const Applied* done = applied ? &*applied : nullptr;
  const std::vector<std::string> problems = ProblemLines(shownPlan, done, diff.readErrors, page);
  for (const std::string& line : problems) std::fprintf(err_, "vyr-restore: %s\n", line.c_str());
  const int code = problems.empty() ? kAllRestored : kNotAllRestored;
  std::string text;
  if (options_.json) {
    text = PlanJson(shownPlan, done, diff.readErrors, page, code);
  } else {
    if (options_.dryRun) text = PlanText(shownPlan, page);
    if (!options_.quiet) text += SummaryText(shownPlan, done, page);
  }
  EndTrace(writer != nullptr ? *writer : *host, code);
  return WriteAll(out_, err_, text) ? code : kCannotRestore;
}

}  // namespace

int RestoreToDirectory(const Options& options, const char* const* envp, std::FILE* out,
                       std::FILE* err, bool progressLine, const WritingHost& writingHost) {
  return ToDirectory(options, envp, out, err, progressLine, writingHost).Run();
}

}  // namespace vyr::restore
