// Where a report's text goes: gathered whole in memory, or written to a stdio stream in blocks
// while the report is made, so that a report of any length holds about one block.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vyr::display {

class ReportOutput {
 public:
  // The amount of gathered text that is written out at once.
  static constexpr std::size_t kBlock = 64 * 1024;

  // Gathers everything: Pending() ends up holding the whole report.
  ReportOutput() = default;
  // Writes to `file` (and flushes it) each time a block has gathered; Finish() writes the rest.
  explicit ReportOutput(std::FILE* file) : file_(file) {}
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // The text not written out yet. Writers append to it and then call Pace().
  std::string* Pending() { return &pending_; }
  void Append(std::string_view text) {
    pending_ += text;
    Pace();
  }
  // Writes the pending text out once it holds a block or more (never without a file).
  void Pace() {
    if (file_ != nullptr && pending_.size() >= kBlock) WriteOut();
  }
  // Writes the rest out and flushes. False when this or any earlier write failed; `errno` is
  // then that of the first failure. After a failure the rest of the text is dropped.
  bool Finish();

 private:
  void WriteOut();

  std::FILE* file_ = nullptr;
  std::string pending_;
  int error_ = 0;  // errno of the first failed write; 0 while none has failed
};

}  // namespace vyr::display
