// vyr-restore: puts the original archive back on the live drives. It reads the store and the
// live drives through a host that cannot change anything, checks the archive as
// `vyr-lsarchive --verify` does, compares it with the live drives as `--diff` does and plans
// one action per entry that differs; with --dry-run it prints the plan, else it carries it
// out, every file whole or not at all, holding the store's run lock throughout.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "compare/store_reader.h"
#include "host/host_factory.h"
#include "host/host_setup.h"
#include "restore/command_line.h"
#include "restore/report.h"
#include "restore/run.h"
#include "restore/to_directory.h"

extern char** environ;

namespace {

using namespace vyr::restore;

int Main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vyr-restore: %s\nTry 'vyr-restore --help' for more information.\n",
                 error.c_str());
    if (options.json) WriteAll(stdout, stderr, ErrorJson("usage", error));
    return kCannotRestore;
  }
  if (options.help) return WriteAll(stdout, stderr, UsageText()) ? kAllRestored : kCannotRestore;
  if (options.version)
    return WriteAll(stdout, stderr, VersionText(VYR_VERSION)) ? kAllRestored : kCannotRestore;

  if (!options.to.empty())
    return RestoreToDirectory(options, environ, stdout, stderr, isatty(STDERR_FILENO) == 1);

  const vyr::HostSetup setup = vyr::ReadHostSetup(environ);
  std::unique_ptr<vyr::Host> host = vyr::NewHostFromEnvironment(environ);
  if (host == nullptr) {
    std::fprintf(stderr, "vyr-restore: the drives cannot be set up\n");
    return kCannotRestore;
  }
  // Nothing else changes the store or reads it while the restore runs.
  const char drive = vyr::compare::BootDriveLetter(*host);
  std::string holder;
  if (!vyr::TakeRunLock(*host, vyr::RunLock::kExclusive, drive, &holder)) {
    const std::string store = std::string("the store on drive ") + drive + ":";
    const std::string message = (holder.empty() ? "the run lock of " + store + " cannot be taken"
                                                : holder + " holds " + store + " (its run lock)") +
                                "; try again when it has ended";
    std::fprintf(stderr, "vyr-restore: %s\n", message.c_str());
    if (options.json) WriteAll(stdout, stderr, ErrorJson("runInProgress", message));
    return kCannotRestore;
  }
  const int code = RunRestore(*host, setup, options, stdout, stderr, isatty(STDERR_FILENO) == 1);
  vyr::EndTrace(*host, code);
  return code;
}

}  // namespace

// A shortage of memory (or any other failure thrown) ends the program with a message, never
// with an uncaught exception.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vyr-restore: not enough memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyr-restore: %s\n", e.what());
  }
  return kCannotRestore;
}
