// Runs the tool once in a forked child on a fixture drive, through a FaultHost wrapped around
// the real Linux host, and tells how the child ended. A crash, a sanitizer report, a leak or a
// hang of the child shows as an outcome other than the tool's exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/fault_host.h"
#include "tests/reliability/fixture_drive.h"

namespace vyr::reliability {

struct CaseOutcome {
  int toolCode = -1;     // 0 or 1 when RunMkArchive returned and the child ended cleanly
  bool crashed = false;  // ended by FaultHost::CrashBeforeChange
  std::string how;       // how the child ended, for messages
};

// What a clean run did, in order: every call that the fault host saw, and, from below it, the
// size of every block handed out, the length of every write and the source of every rename.
struct RunRecord {
  struct Event {
    char kind;  // 'A' allocation, 'W' write, 'M' rename
    std::uint64_t number;
    std::string path;
  };
  std::vector<FaultHost::Call> calls;
  std::vector<Event> events;
  std::uint64_t allocCalls = 0;
  std::uint64_t changeCalls = 0;
};

using FaultSetup = std::function<void(FaultHost&)>;

// One run of RunMkArchive on `drive` with the faults that `setup` sets. `record`, when given,
// receives what the run did.
CaseOutcome RunCase(const FixtureDrive& drive, const FaultSetup& setup,
                    RunRecord* record = nullptr);

// A run without faults that must end with exit code 0; fails the current test otherwise.
RunRecord RecordCleanRun(const FixtureDrive& drive);

}  // namespace vyr::reliability
