// --progress: a line of entries and bytes on a terminal while a run makes its copies. The run's
// host is wrapped in one that tells the line of each copy made into the working directory
// (files copied, directories created, trees copied whole), the totals being what a dry run
// counts beforehand. What it asks to count (sizes, trees) goes through a host of its own, made
// from the environment without a trace, so that the run's trace is the same with or without
// the line.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "display/progress_line.h"
#include "driver/dry_run.h"
#include "host/forwarding_host.h"

namespace vyr::mkarchive {

class CopyProgressHost final : public ForwardingHost {
 public:
  // Forwards to `target`; `sizes` (a reading host) gives the sizes of the files copied;
  // `workingDirectory` is the run's working archive directory; `trees` the directories copied
  // whole, by folded path, with what they hold.
  CopyProgressHost(Host& target, Host& sizes, const std::string& workingDirectory,
                   std::map<std::string, Amount> trees, display::ProgressLine& line);

  HostStatus HostCopy(const char* source, const char* target, std::uint32_t options) override;
  HostStatus HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                           std::uint32_t options) override;
  HostStatus HostCopyLater(const char* source, const char* target, std::uint32_t options,
                           const void* eas) override;
  HostStatus HostCopyWait(HostStatus* statuses, std::uint32_t count) override;
  HostStatus HostCreateDir(const char* path) override;

 private:
  // Whether `path` lies in the working directory, where the new archive is made.
  bool Into(const char* path);
  std::uint64_t SizeOf(const char* path);

  Host& sizes_;
  std::string working_;  // folded, with a trailing separator
  std::map<std::string, Amount> trees_;
  display::ProgressLine& line_;
  // Files handed out to be filled later, in order: the bytes each brings, when it counts.
  struct Pending {
    bool counts = false;
    std::uint64_t bytes = 0;
  };
  std::deque<Pending> pending_;
};

// The line and what it needs, for one run on `host`.
class RunProgress {
 public:
  // Counts what the run will copy and draws the line on `terminal`; `envp` configures the
  // host of its own.
  RunProgress(Host& host, const char* const* envp, std::FILE* terminal);
  // The host the run is to use; `host` itself when no host of its own could be made.
  Host& host() { return wrapped_ ? static_cast<Host&>(*wrapped_) : host_; }

 private:
  Host& host_;
  std::unique_ptr<Host> own_;
  std::unique_ptr<Host> reading_;
  std::unique_ptr<display::ProgressLine> line_;
  std::unique_ptr<CopyProgressHost> wrapped_;
};

}  // namespace vyr::mkarchive
