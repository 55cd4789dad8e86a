// vyr-mkarchive: sets up the archive store on the boot drive and records the original archive.
// Reads no arguments and prints nothing; the exit code is 0 when the archive's record was
// stored, 1 otherwise. The host is configured from the environment.
#include <unistd.h>

#include <memory>

#include "driver/run.h"
#include "host/host_factory.h"

int main(int /*argc*/, char** /*argv*/) {
  const std::unique_ptr<vyr::Host> host = vyr::NewHostFromEnvironment(environ);
  if (host == nullptr) return 1;
  return vyr::RunMkArchive(*host);
}
