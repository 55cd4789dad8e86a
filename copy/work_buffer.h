// A block of working memory from the shell's allocator, given back when the owner goes out of
// scope, so every return path releases what it took.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace vyr::copying {

class WorkBuffer {
 public:
  // Size 0 takes nothing (the block is null); a size beyond 32 bits cannot be had.
  WorkBuffer(Host& host, std::size_t size)
      : host_(host),
        block_(size != 0 && size <= UINT32_MAX
                   ? host.ShellAlloc(static_cast<std::uint32_t>(size), 0)
                   : nullptr) {}
  ~WorkBuffer() { host_.ShellFree(block_); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  explicit operator bool() const { return block_ != nullptr; }
  char* chars() const { return static_cast<char*>(block_); }
  unsigned char* bytes() const { return static_cast<unsigned char*>(block_); }

 private:
  Host& host_;
  void* block_;
};

}  // namespace vyr::copying
