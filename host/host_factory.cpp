/*
 * Builds the chain of Host objects a program runs on, and later reaches into that chain for what
 * one link alone offers. The Linux host is innermost, a TracingHost goes round it when a trace is
 * wanted, and a ShortageGuardHost is outermost, each being handed the next by unique_ptr. The
 * remaining functions take a Host and walk inward to the type they need; when it is absent they do
 * nothing or report success.
 */
#include "host/host_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/linux/config.h"
#include "host/linux/linux_host.h"
#include "host/shortage_guard_host.h"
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

// The host of type T in the chain of forwarding hosts that begins at `host`; null when none is.
template <typename T>
T* Find(Host& host) {
  // Each host is tested before it is looked through, so `host` itself can be the match. The result
  // is a bare pointer into the chain and is good only while the chain lives.
  for (Host* h = &host;;) {
    if (auto* found = dynamic_cast<T*>(h)) return found;
    auto* forwarding = dynamic_cast<ForwardingHost*>(h);
    if (forwarding == nullptr) return nullptr;
    h = &forwarding->target();
  }
}

}  // namespace

std::unique_ptr<Host> NewHostFromEnvironment(const char* const* envp) {
  linuxhost::HostConfig config = linuxhost::ParseHostConfig(envp);
  // Copied out first, because the next step moves `config` into the LinuxHost and its strings
  // cannot be relied on afterwards.
  const linuxhost::HostConfig::Trace trace = config.trace;
  const std::string traceFile = config.traceFile;
  auto host = std::make_unique<linuxhost::LinuxHost>(std::move(config));
  if (trace == linuxhost::HostConfig::Trace::kOff) {
    return std::make_unique<ShortageGuardHost>(std::move(host));
  }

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
  // Taken before `host` is moved into the tracer. The move hands over the pointer and leaves the
  // object where it is, so these references stay good.
  const linuxhost::HostConfig& used = host->config();
  linuxhost::LinuxHost& linuxHost = *host;
  const linuxhost::CodePage* page = used.codePage;
  auto tracing = std::make_unique<TracingHost>(
      std::move(host), fd, closeFd, [page](std::string_view text, std::string* utf8) {
        return linuxhost::CodePageToUtf8(*page, text, utf8);
      });
  linuxHost.SetNoteSink([t = tracing.get()](std::string_view line) { t->Note(line); });
  tracing->SetSpaceWanted([&linuxHost](const char* source, const char* target, bool stays) {
    return linuxHost.SpaceWanted(source, target, stays);
  });
  // The open failed before there was a tracer to tell, so its message waited until now.
  if (!openFailure.empty()) tracing->Note(openFailure);
  for (std::size_t i = 0; i < used.drives.size(); ++i) {
    if (used.drives[i].mapped) tracing->Note(DriveLine(static_cast<char>('A' + i), used.drives[i]));
  }
  tracing->Note("code page " + std::to_string(used.codePage->number));
  for (const std::string& line : used.diagnostics) tracing->Note(line);
  return std::make_unique<ShortageGuardHost>(std::move(tracing));
}

bool TakeRunLock(Host& host, RunLock kind, char drive, std::string* holder) {
  linuxhost::LinuxHost* linux = Find<linuxhost::LinuxHost>(host);
  if (linux == nullptr) return true;
  // Letters of either case count from 1: 'C' and 'c' both give 3. Any other character gives 0, as
  // the default argument does.
  const unsigned number = drive >= 'A' && drive <= 'Z'   ? static_cast<unsigned>(drive - 'A' + 1)
                          : drive >= 'a' && drive <= 'z' ? static_cast<unsigned>(drive - 'a' + 1)
                                                         : 0u;
  const HostStatus s = linux->TakeRunLock(number, kind == RunLock::kExclusive, holder);
  return s == status::kOk || s == status::kInvalidDrive;
}

void RemoveLeftovers(Host& host) {
  if (auto* linux = Find<linuxhost::LinuxHost>(host)) linux->RemoveLeftovers();
}

void EndTrace(Host& host, int exitCode) {
  if (auto* tracing = Find<TracingHost>(host)) tracing->End(exitCode);
}

}  // namespace vyr
