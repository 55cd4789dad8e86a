// vyr-lsarchive: shows, and with --verify checks, the desktop-archive store that
// vyr-mkarchive left on a drive. It sees the drives through the same host layer and the same
// environment as the tool, and only reads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "host/host_factory.h"
#include "host/linux/codepage.h"
#include "inspector/command_line.h"
#include "inspector/json_report.h"
#include "inspector/read_only_host.h"
#include "inspector/store_reader.h"
#include "inspector/text_report.h"
#include "inspector/verify.h"

extern char** environ;

namespace {

constexpr int kAllGood = 0;
constexpr int kProblemsFound = 1;
constexpr int kCannotRead = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "vyr-lsarchive: %s\n", message.c_str());
  return kCannotRead;
}

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Colour only on a terminal, and never when NO_COLOR is in the environment (whatever its value).
bool UseColour() {
  return isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
}

}  // namespace

// A shortage of memory (or any other failure thrown) ends the program with a message, never
// with an uncaught exception.
int main(int argc, char** argv) try {
  using namespace vyr::inspector;
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vyr-lsarchive: %s\n%s", error.c_str(), UsageText().c_str());
    return kCannotRead;
  }
  if (options.help) {
    Print(UsageText());
    return kAllGood;
  }
  if (options.version) {
    Print("vyr-lsarchive " VYR_VERSION "\n");
    return kAllGood;
  }

  std::unique_ptr<vyr::Host> real = vyr::NewHostFromEnvironment(environ);
  ReadOnlyHost host(*real);
  const char drive = options.drive != 0 ? options.drive : BootDriveLetter(host);
  StoreModel model;
  switch (ReadStore(host, drive, &model)) {
    case ReadOutcome::kDriveNotMapped:
      return Fail(std::string("drive ") + drive + ": is not mapped (set VYR_DRIVE_" + drive + ")");
    case ReadOutcome::kNoStore:
      return Fail(std::string("no archive store on drive ") + drive + ": (neither " +
                  model.storeDirectory + " nor " + model.bootDirectory + " exists)");
    case ReadOutcome::kRead:
      break;
  }

  const vyr::linuxhost::CodePage& page =
      vyr::linuxhost::CodePageFromSetting(std::getenv("VYR_CODEPAGE"));
  Verification verification;
  if (options.verify) verification = Verify(model);
  const Verification* checks = options.verify ? &verification : nullptr;
  Print(options.json ? JsonReport(model, page, checks)
                     : TextReport(model, page, checks, UseColour()));
  std::fflush(stdout);

  if (!model.readErrors.empty()) {
    for (const std::string& e : model.readErrors)
      std::fprintf(stderr, "vyr-lsarchive: %s\n", e.c_str());
    std::fprintf(stderr, "vyr-lsarchive: the store on drive %c: could not be read in full\n",
                 drive);
    return kCannotRead;
  }
  if (options.verify && !verification.problems.empty()) {
    const std::size_t n = verification.problems.size();
    std::fprintf(stderr, "vyr-lsarchive: %zu %s found on drive %c:\n", n,
                 n == 1 ? "problem" : "problems", drive);
    return kProblemsFound;
  }
  return kAllGood;
} catch (const std::bad_alloc&) {
  return Fail("not enough memory to read the store");
} catch (const std::exception& e) {
  return Fail(std::string("cannot read the store: ") + e.what());
}
