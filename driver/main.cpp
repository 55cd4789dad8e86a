// vyr-mkarchive: sets up the archive store on the boot drive and records the original archive.
// Prints nothing and reports through its exit code: 0 when the archive's record was stored, 1
// otherwise. The host is configured from the environment.
//
// Arguments are ignored, with two exceptions: when the only argument is exactly --help or
// --version, the program prints that text and exits 0 (2 when standard output cannot take it)
// without making a host or touching any drive.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "driver/run.h"
#include "host/host_factory.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: vyr-mkarchive\n"
    "Sets up the desktop-archive store on the boot drive and records the original archive:\n"
    "the key files, CONFIG.SYS, the desktop tree, the catalogue record and the recovery menu\n"
    "line. It prints nothing; the exit status is 0 when the record was stored, 1 otherwise.\n"
    "Arguments are ignored, except a lone --help or --version, which does nothing else.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version and the licence\n"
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

// 0 when the whole text reached standard output, 2 when it could not be written.
int PrintText(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return PrintText(kHelp);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return PrintText(kVersion);

  std::unique_ptr<vyr::Host> host;
  try {
    host = vyr::NewHostFromEnvironment(environ);
  } catch (...) {
    return 1;  // not even a host could be had: nothing was touched
  }
  if (host == nullptr) return 1;
  // One run at a time on a boot drive: a second one ends here, having changed nothing.
  if (!vyr::TakeRunLock(*host, vyr::RunLock::kExclusive)) {
    vyr::EndTrace(*host, 1);
    return 1;
  }
  const int exitCode = vyr::RunMkArchive(*host);
  vyr::EndTrace(*host, exitCode);
  return exitCode;
}
