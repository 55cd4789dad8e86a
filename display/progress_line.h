// A progress line on a terminal, as a package manager shows it: entries and bytes done of
// those to be done, redrawn in place at most ten times a second, e.g.
// "Restoring:  45% [1234/20000 entries, 190.2/420.0 MiB]".
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace vyr::display {

class ProgressLine {
 public:
  // Draws on `terminal`, each line beginning with `label` ("Restoring").
  ProgressLine(std::FILE* terminal, std::string label) : out_(terminal), label_(std::move(label)) {}
  // Ends the line (drawn a last time) when one was drawn.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // More work is known: entries to write and their bytes.
  void Expect(std::uint64_t entries, std::uint64_t bytes);
  // Work done since the last call.
  void Done(std::uint64_t entries, std::uint64_t bytes);

 private:
  void Draw(bool now);

  std::FILE* out_;
  std::string label_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t doneEntries_ = 0;
  std::uint64_t doneBytes_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace vyr::display
