// vyr-lsarchive: shows, and with --verify checks, the desktop-archive store that
// vyr-mkarchive left on a drive; with --diff compares it with the live drives, with --config
// shows what a run would see. It sees the drives through the same host layer and the same
// environment as the tool, and only reads.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "compare/diff.h"
#include "compare/store_reader.h"
#include "compare/store_working_entries.h"
#include "compare/verify.h"
#include "display/report_output.h"
#include "host/host_factory.h"
#include "host/host_setup.h"
#include "host/read_only_host.h"
#include "inspector/command_line.h"
#include "inspector/config_report.h"
#include "inspector/diff_report.h"
#include "inspector/dump.h"
#include "inspector/json_report.h"
#include "inspector/layers.h"
#include "inspector/text_report.h"

extern char** environ;

namespace {

using namespace vyr::inspector;

constexpr int kAllGood = 0;
constexpr int kFound = 1;  // problems (--verify), differences (--diff), a failing run (--config)
constexpr int kCannotRead = 2;

// Writes what `output` still holds and flushes it; false (with a message) when any of the
// output could not be written, as on a full disk or a closed pipe.
bool Written(ReportOutput& output) {
  if (output.Finish()) return true;
  std::fprintf(stderr, "vyr-lsarchive: write error: %s\n", std::strerror(errno));
  return false;
}

// Writes all of `text` to standard output; false (with a message) when it cannot.
bool Print(std::string_view text) {
  ReportOutput output(stdout);
  output.Append(text);
  return Written(output);
}

// The exit code once the output is written: `code`, or 2 when the output could not be.
int Finish(std::string_view text, int code) {
  return Print(text) ? code : kCannotRead;
}

// Says what went wrong on standard error and, for --json, as an error document on standard
// output; gives 2.
int Fail(const Options& options, std::string_view kind, const std::string& message) {
  std::fprintf(stderr, "vyr-lsarchive: %s\n", message.c_str());
  if (options.json) Print(JsonError(kind, message));
  return kCannotRead;
}

// Colour with --color=always; with auto only on a terminal whose TERM is not "dumb", and not
// when NO_COLOR is set to something (an empty NO_COLOR counts as unset).
bool UseColour(Colour colour) {
  if (colour != Colour::kAuto) return colour == Colour::kAlways;
  const char* term = std::getenv("TERM");
  const char* noColour = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0) &&
         (noColour == nullptr || noColour[0] == '\0');
}

std::string NotMappedMessage(const vyr::HostSetup& setup, char drive) {
  const vyr::DriveSetup& d = setup.drives[static_cast<std::size_t>(drive - 'A')];
  return std::string("drive ") + drive + ": is not mapped (" +
         (d.notMapped.empty() ? "the host refuses it" : d.notMapped) + ")";
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vyr-lsarchive: %s\nTry 'vyr-lsarchive --help' for more information.\n",
                 error.c_str());
    if (options.json) Print(JsonError("usage", error));
    return kCannotRead;
  }
  if (options.help) return Finish(UsageText(), kAllGood);
  if (options.version) return Finish(VersionText(VYR_VERSION), kAllGood);

  const vyr::HostSetup setup = vyr::ReadHostSetup(environ);
  const vyr::CodePageText page(setup.codePage);
  const bool colour = UseColour(options.colour);
  std::unique_ptr<vyr::Host> real = vyr::NewHostFromEnvironment(environ);
  vyr::ReadOnlyHost host(*real);

  if (options.mode == Mode::kConfig) {
    const ConfigModel config = ReadConfig(host, setup);
    const std::string text =
        options.json ? ConfigJson(config, page) : ConfigText(config, page, colour);
    return Finish(text, config.failures.empty() ? kAllGood : kFound);
  }

  const char drive = options.drive != 0 ? options.drive : BootDriveLetter(host);
  // A store that a run is changing is not read: it would be neither the old one nor the new.
  std::string holder;
  if (!vyr::TakeRunLock(*real, vyr::RunLock::kShared, drive, &holder)) {
    const std::string store = std::string("the store on drive ") + drive + ":";
    return Fail(options, "runInProgress",
                (holder.empty() ? "the run lock of " + store + " cannot be taken"
                                : holder + " holds " + store + " (its run lock)") +
                    "; try again when it has ended");
  }
  StoreModel model;
  // --diff reads the desktop copy directory by directory as it compares it.
  const DesktopTree tree = options.mode == Mode::kDiff ? DesktopTree::kByDirectory
                                                       : DesktopTree::kWhole;
  switch (ReadStore(host, drive, &model, tree)) {
    case ReadOutcome::kDriveNotMapped:
      return Fail(options, "driveNotMapped", NotMappedMessage(setup, drive));
    case ReadOutcome::kNoStore:
      return Fail(options, "noStore",
                  std::string("no archive store on drive ") + drive + ": (neither " +
                      model.storeDirectory + " nor " + model.bootDirectory + " exists)");
    case ReadOutcome::kRead:
      break;
  }

  // Everything is read before anything is written: what could not be read is said first, and
  // the report, complete as far as the store could be read, then goes out as it is made.
  Verification verification;
  DiffResult diff;
  if (options.mode == Mode::kDiff) {
    diff = Diff(host, setup, model, /*keepMatches=*/false);
    for (const std::string& e : diff.storeReadErrors) model.readErrors.push_back(e);
    for (const std::string& e : diff.readErrors) model.readErrors.push_back(e);
  } else if (options.mode == Mode::kReport && options.verify) {
    verification = Verify(model);
    verification.workingEntries = WorkingEntriesOfStore(host, setup, model);
  }
  if (!model.cutRunLeftovers.empty()) {
    std::fprintf(stderr, "vyr-lsarchive: %s\n", model.cutRunLeftovers.c_str());
  }
  const bool incomplete = !model.readErrors.empty();
  if (incomplete) {
    for (const std::string& e : model.readErrors)
      std::fprintf(stderr, "vyr-lsarchive: %s\n", e.c_str());
    std::fprintf(stderr, "vyr-lsarchive: the store on drive %c: could not be read in full\n",
                 drive);
  }
  if (options.mode == Mode::kDiff && diff.archivePath.empty())
    std::fprintf(stderr,
                 "vyr-lsarchive: the store on drive %c: holds no original archive to "
                 "compare\n",
                 drive);

  if (options.mode == Mode::kDump) {
    if (incomplete) return kCannotRead;
    return DumpArchivedFile(host, setup, model, options.dumpPath, stdout, stderr);
  }
  ReportOutput output(stdout);
  int code = kAllGood;
  if (options.mode == Mode::kDiff) {
    output.Append(options.json ? DiffJson(model, diff, page)
                               : DiffText(model, diff, page, colour, options.quiet));
    // What the archive should hold and could not be compared is a difference; without an
    // archive to compare, nothing was.
    const bool notHeld = !diff.notHeld.empty() && !options.ignoreNotHeld;
    if (!diff.differences.empty() || notHeld || !diff.uncompared.empty()) code = kFound;
    if (diff.archivePath.empty()) code = kCannotRead;
  } else if (options.mode == Mode::kCatalogue) {
    if (options.json)
      CatalogueJson(model, page, &output);
    else
      CatalogueText(model, page, colour, &output);
  } else {
    const Verification* checks = options.verify ? &verification : nullptr;
    TreeView view;
    view.depth = options.depth;
    view.none = options.noTree;
    if (options.json)
      JsonReport(model, page, checks, view, &output);
    else if (options.quiet)
      ProblemLines(verification, page, colour, &output);
    else
      TextReport(model, page, checks, colour, view, &output);
    if (options.verify && !verification.problems.empty()) code = kFound;
  }

  if (!Written(output) || incomplete) return kCannotRead;
  if (code == kFound && options.mode == Mode::kReport && !options.quiet) {
    const std::size_t n = verification.problems.size();
    std::fprintf(stderr, "vyr-lsarchive: %zu %s found on drive %c:\n", n,
                 n == 1 ? "problem" : "problems", drive);
  }
  return code;
}

}  // namespace

// A shortage of memory (or any other failure thrown) ends the program with a message, never
// with an uncaught exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vyr-lsarchive: not enough memory to read the store\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyr-lsarchive: cannot read the store: %s\n", e.what());
  }
  return kCannotRead;
}
