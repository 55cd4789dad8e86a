// vyr-attrib: shows and changes attribute words, long names and extended attributes of entries
// on VYR drives, through the same host layer and environment as vyr-mkarchive.
#include <cstdio>
#include <memory>
#include <string>

#include "attrib/attrib_tool.h"
#include "attrib/command_line.h"
#include "host/host_factory.h"
#include "host/host_setup.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace vyr::attrib;
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    if (!error.empty()) std::fprintf(stderr, "vyr-attrib: %s\n", error.c_str());
    std::fputs("Try 'vyr-attrib --help' for more information.\n", stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  std::unique_ptr<vyr::Host> host = vyr::NewHostFromEnvironment(environ);
  // The code page the host itself took from the environment.
  const vyr::CodePageText page(vyr::ReadHostSetup(environ).codePage);
  AttribTool tool(*host, page, stdout, stderr);
  return tool.Run(options);
}
