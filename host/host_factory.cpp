#include "host/host_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/linux/config.h"
#include "host/linux/linux_host.h"
#include "host/tracing_host.h"

namespace vyr {
namespace {

// One line per mapped drive, so that a trace shows what each letter stands for.
std::string DriveLine(char letter, const linuxhost::DriveConfig& drive) {
  std::string line = std::string("drive ") + letter + ": " + drive.root;
  if (drive.shortNames) line += " shortnames";
  if (drive.noEas) line += " noeas";
  if (drive.readOnly) line += " ro";
  return line;
}

}  // namespace

std::unique_ptr<Host> NewHostFromEnvironment(const char* const* envp) {
  linuxhost::HostConfig config = linuxhost::ParseHostConfig(envp);
  const linuxhost::HostConfig::Trace trace = config.trace;
  const std::string traceFile = config.traceFile;
  auto host = std::make_unique<linuxhost::LinuxHost>(std::move(config));
  if (trace == linuxhost::HostConfig::Trace::kOff) return host;

  // A trace file that cannot be opened does not stop the run: the trace goes to standard error
  // instead, and says why.
  int fd = STDERR_FILENO;
  bool closeFd = false;
  std::string openFailure;
  if (trace == linuxhost::HostConfig::Trace::kFile) {
    const int opened = open(traceFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (opened >= 0) {
      fd = opened;
      closeFd = true;
    } else {
      openFailure = "trace file " + traceFile + " cannot be opened (" + std::strerror(errno) +
                    "); tracing to standard error";
    }
  }
  const linuxhost::HostConfig& used = host->config();
  linuxhost::LinuxHost& linuxHost = *host;
  const linuxhost::CodePage* page = used.codePage;
  auto tracing = std::make_unique<TracingHost>(
      std::move(host), fd, closeFd, [page](std::string_view text, std::string* utf8) {
        return linuxhost::CodePageToUtf8(*page, text, utf8);
      });
  linuxHost.SetNoteSink([t = tracing.get()](std::string_view line) { t->Note(line); });
  if (!openFailure.empty()) tracing->Note(openFailure);
  for (std::size_t i = 0; i < used.drives.size(); ++i) {
    if (used.drives[i].mapped) tracing->Note(DriveLine(static_cast<char>('A' + i), used.drives[i]));
  }
  tracing->Note("code page " + std::to_string(used.codePage->number));
  for (const std::string& line : used.diagnostics) tracing->Note(line);
  return tracing;
}

void EndTrace(Host& host, int exitCode) {
  if (auto* tracing = dynamic_cast<TracingHost*>(&host)) tracing->End(exitCode);
}

}  // namespace vyr
