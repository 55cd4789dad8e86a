// Two ways to end a run part-way, shared by the sweeps that then judge what it left: a run in a
// forked child whose fault-injecting host ends the process at a chosen change, and a real
// program killed by strace on entry to its nth call of one kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyr::testing {

inline constexpr const char* kStrace = "/usr/bin/strace";

// Runs `run` in a forked child, which ends with the exit code `run` gives after storing the
// number of changes it made in its argument. Gives "crashed" when the child ended at its
// FaultHost's crash point, else "exit N" or "signal N"; the changes go to *changes (when given)
// for a child that told them.
std::string RunInChild(const std::function<int(std::uint64_t* changes)>& run,
                       std::uint64_t* changes);

// Runs `command` with the environment `env` (its VYR_COPY_THREADS replaced by 1, so that strace
// counts the calls of one thread) under strace, killed on entry to its `nth` call of `call`
// (0: not killed); `log` is strace's own output file, removed afterwards. Gives strace's exit
// code (-1 when it ended by a signal, as it does when the program was killed), and with
// `count` the number of such calls the program made.
int RunKilledAtCall(const std::vector<std::string>& command, std::vector<std::string> env,
                    const std::string& call, unsigned nth, const std::string& log,
                    unsigned* count = nullptr);

}  // namespace vyr::testing
