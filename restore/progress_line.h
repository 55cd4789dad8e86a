// The progress line on a terminal, as a package manager shows it: entries and bytes done of
// those known so far, redrawn in place on standard error at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "restore/apply.h"

namespace vyr::restore {

class ProgressLine final : public Progress {
 public:
  explicit ProgressLine(std::FILE* terminal) : out_(terminal) {}
  // Ends the line (drawn a last time) when one was drawn.
  ~ProgressLine() override;

  void Expect(std::uint64_t entries, std::uint64_t bytes) override;
  void Done(std::uint64_t entries, std::uint64_t bytes) override;

 private:
  void Draw(bool now);

  std::FILE* out_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t doneEntries_ = 0;
  std::uint64_t doneBytes_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace vyr::restore
