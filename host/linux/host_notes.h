// Notes the Linux host makes for the trace about what it passes over without a failure of the
// operation: entries a directory listing leaves out (with why), the entry at which a tree copy
// stopped. They go to a sink that the tracing host sets; without one they cost nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vyr::linuxhost {

class HostNotes {
 public:
  using Sink = std::function<void(std::string_view line)>;

  void SetSink(Sink sink) { sink_ = std::move(sink); }
  bool on() const { return static_cast<bool>(sink_); }
  void Note(std::string_view line) const {
    if (sink_) sink_(line);
  }

 private:
  Sink sink_;
};

// Why a listing or a copy leaves out an entry of a name it could show: the entry's VYR path
// (or its copy's) would pass 259 characters.
inline constexpr std::string_view kWhyPathTooLong = "its VYR path would pass 259 characters";
inline constexpr std::string_view kWhyCopyPathTooLong =
    "the VYR path of its copy would pass 259 characters";

// The Linux path of the directory open as `dirFd` with `name` appended (the directory alone
// when `name` is empty), for a note: bytes that are not valid UTF-8 are written as \xNN.
std::string NotePath(int dirFd, std::string_view name);

// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace vyr::linuxhost
