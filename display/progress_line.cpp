/*
 * Keeps running totals of expected and finished work and redraws one terminal line from them.
 * Expect() and Done() add to the totals and ask for a redraw, which Draw() skips when the last one
 * is too recent; the destructor forces a final one.
 */
#include "display/progress_line.h"

#include <algorithm>

namespace vyr::display {

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr double kMiB = 1024.0 * 1024.0;
}  // namespace

ProgressLine::~ProgressLine() {
  if (!drawn_) return;
  Draw(true);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressLine::Expect(std::uint64_t entries, std::uint64_t bytes) {
  entries_ += entries;
  bytes_ += bytes;
  Draw(false);
}

void ProgressLine::Done(std::uint64_t entries, std::uint64_t bytes) {
  doneEntries_ += entries;
  doneBytes_ += bytes;
  Draw(false);
}

void ProgressLine::Draw(bool now) {
  const auto time = std::chrono::steady_clock::now();
  if (!now && drawn_ && time - last_ < kRedrawEvery) return;
  last_ = time;
  drawn_ = true;
  // Bytes decide when some are expected, else entries: 190 of 420 bytes give 45. With nothing
  // expected it is 100.
  const unsigned percent =
      std::min(100u, bytes_ != 0     ? static_cast<unsigned>(100 * doneBytes_ / bytes_)
                     : entries_ != 0 ? static_cast<unsigned>(100 * doneEntries_ / entries_)
                                     : 100u);
  // `\x1b[K` clears what a longer earlier line left behind.
  std::fprintf(out_, "\r%s: %3u%% [%llu/%llu entries, %.1f/%.1f MiB]\x1b[K", label_.c_str(),
               percent, static_cast<unsigned long long>(doneEntries_),
               static_cast<unsigned long long>(entries_), static_cast<double>(doneBytes_) / kMiB,
               static_cast<double>(bytes_) / kMiB);
  std::fflush(out_);
}

}  // namespace vyr::display
