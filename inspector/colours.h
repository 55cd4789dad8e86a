// The terminal colours of the text reports.
#pragma once

#include <string>

namespace vyr::inspector {

inline constexpr const char* kBold = "\x1b[1m";
inline constexpr const char* kRed = "\x1b[31m";
inline constexpr const char* kGreen = "\x1b[32m";
inline constexpr const char* kYellow = "\x1b[33m";
inline constexpr const char* kDim = "\x1b[2m";
inline constexpr const char* kReset = "\x1b[0m";

// `text` in colour `code` when `on` (and `code` is one), else as it is.
inline std::string Paint(bool on, const std::string& text, const char* code) {
  return on && code != nullptr ? code + text + kReset : text;
}

}  // namespace vyr::inspector
