/*
 * Writes gathered text to the stream and remembers the first failure, after which pending text is
 * only dropped.
 */
#include "display/report_output.h"

#include <cerrno>

namespace vyr::display {

void ReportOutput::WriteOut() {
  if (error_ == 0) {
    // Cleared so that an older errno is not taken for this failure; EIO serves when none is set.
    errno = 0;
    const bool written =
        std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size() &&
        std::fflush(file_) == 0;
    if (!written) error_ = errno != 0 ? errno : EIO;
  }
  pending_.clear();
}

bool ReportOutput::Finish() {
  if (file_ == nullptr) return true;
  WriteOut();
  errno = error_;
  return error_ == 0;
}

}  // namespace vyr::display
