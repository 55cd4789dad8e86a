// Putting paths together within a bound. Every path built from pieces is built here, and the
// separator between a directory and what follows it is AddPathSeparator's (fsutil.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace vyr {

// Builds a zero-terminated path in `buffer`, `capacity` bytes (at least 1), from pieces
// appended in order; it holds at most capacity - 1 characters, 259 with the default size. A
// piece that does not fit fails the builder: it gives false from then on, the buffer holding an
// unspecified prefix, and callers leave that path alone rather than name a shortened one.
class PathBuilder {
 public:
  explicit PathBuilder(char* buffer, std::size_t capacity = kPathBufferSize);

  bool Append(const char* text);
  // The first `length` bytes of `text`.
  bool Append(const char* text, std::size_t length);
  // AddPathSeparator on the path so far: `\` unless its last character is `\` or `:`.
  // `appended`, when given, is set to 1 when a separator was appended, else 0.
  bool AddSeparator(Host& host, std::uint32_t* appended = nullptr);

  bool ok() const { return ok_; }
  const char* c_str() const { return buffer_; }
  std::size_t length() const { return length_; }

 private:
  bool Fail();

  char* buffer_;
  std::size_t limit_;
  std::size_t length_ = 0;
  bool ok_ = true;
};

// `directory`, a separator by AddPathSeparator and `name`, in `buffer` of `capacity` bytes.
// False when it does not fit.
bool JoinPath(Host& host, char* buffer, const char* directory, const char* name,
              std::size_t capacity = kPathBufferSize);
// `first` followed by `second` as it stands (it brings its own separators), in `buffer` of
// `capacity` bytes. False when it does not fit.
bool ConcatPath(char* buffer, const char* first, const char* second,
                std::size_t capacity = kPathBufferSize);

}  // namespace vyr
