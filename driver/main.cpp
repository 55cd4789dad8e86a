// vyr-mkarchive: sets up the archive store on the boot drive and records the original archive.
// Prints nothing and reports through its exit code: 0 when the archive's record was stored, 1
// otherwise. The host is configured from the environment.
//
// A few arguments are options, wherever they stand among the others: -h, -? or --help, and
// --version, print their text and do nothing else (no host is made, no drive touched);
// -n or --dry-run prints what a run would do and changes nothing; --progress draws a progress
// line on standard error while the copies are made, when that is a terminal. Every other
// argument is accepted and ignored, as callers may pass some.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "driver/copy_progress.h"
#include "driver/dry_run.h"
#include "driver/run.h"
#include "host/host_factory.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: vyr-mkarchive [-n | --dry-run] [--progress]\n"
    "Sets up the desktop-archive store on the boot drive and records the original archive:\n"
    "the key files, CONFIG.SYS, the desktop tree, the catalogue record and the recovery menu\n"
    "line. It prints nothing; the exit status is 0 when the record was stored, 1 otherwise.\n"
    "Other arguments are ignored.\n"
    "\n"
    "  -n, --dry-run   print what a run would see, replace and add, and change nothing\n"
    "                  (exit status 0 when nothing known stops a run, 1 otherwise)\n"
    "      --progress  a progress line on standard error while the copies are made, when\n"
    "                  that is a terminal\n"
    "  -h, -?, --help  this text\n"
    "      --version   the version and the licence\n"
    "\n"
    "The drives and the desktop come from the environment: VYR_DRIVE_<L>,\n"
    "VYR_DRIVE_<L>_OPTIONS, VYR_BOOT_DRIVE, VYR_DESKTOP, VYR_TRACE, ...\n"
    "See vyr-mkarchive(1).\n";

constexpr std::string_view kVersion =
    "vyr-mkarchive (vyr-archive) " VYR_VERSION
    "\n"
    "Copyright (C) 2026 vyr-archive developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

struct Arguments {
  std::optional<std::string_view> text;  // --help or --version: the text to print, and no run
  bool dryRun = false;
  bool progress = false;
};

// The options among `argv`, each an argument of its own; the first of --help and --version
// decides which text is printed.
Arguments ReadArguments(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!a.text && (arg == "-h" || arg == "-?" || arg == "--help")) a.text = kHelp;
    if (!a.text && arg == "--version") a.text = kVersion;
    if (arg == "-n" || arg == "--dry-run") a.dryRun = true;
    if (arg == "--progress") a.progress = true;
  }
  return a;
}

// 0 when the whole text reached standard output, 2 when it could not be written.
int PrintText(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = ReadArguments(argc, argv);
  if (arguments.text) return PrintText(*arguments.text);

  std::unique_ptr<vyr::Host> host;
  try {
    host = vyr::NewHostFromEnvironment(environ);
  } catch (...) {
    return 1;  // not even a host could be had: nothing was touched
  }
  if (host == nullptr) return 1;
  if (arguments.dryRun) {
    int exitCode = 2;
    try {
      exitCode = vyr::mkarchive::DryRun(*host, environ, stdout, stderr);
    } catch (...) {
      std::fputs("vyr-mkarchive: the dry run failed (not enough memory)\n", stderr);
    }
    vyr::EndTrace(*host, exitCode);
    return exitCode;
  }
  // One run at a time on a boot drive: a second one ends here, having changed nothing.
  if (!vyr::TakeRunLock(*host, vyr::RunLock::kExclusive)) {
    vyr::EndTrace(*host, 1);
    return 1;
  }
  std::unique_ptr<vyr::mkarchive::RunProgress> progress;
  if (arguments.progress && isatty(STDERR_FILENO) == 1) {
    try {
      progress = std::make_unique<vyr::mkarchive::RunProgress>(*host, environ, stderr);
    } catch (...) {
      progress.reset();  // the run goes on without its line
    }
  }
  const int exitCode = vyr::RunMkArchive(progress ? progress->host() : *host);
  progress.reset();
  vyr::EndTrace(*host, exitCode);
  return exitCode;
}
