// A block of the shell's allocator held for the length of one call and given back to ShellFree
// on every path out of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace vyr {

class ShellBlock {
 public:
  // Size 0 takes nothing (the block is null); a size beyond 32 bits cannot be had.
  ShellBlock(Host& host, std::size_t size)
      : host_(host),
        block_(size != 0 && size <= UINT32_MAX
                   ? host.ShellAlloc(static_cast<std::uint32_t>(size), 0)
                   : nullptr) {}
  ~ShellBlock() { host_.ShellFree(block_); }
  ShellBlock(const ShellBlock&) = delete;
  ShellBlock& operator=(const ShellBlock&) = delete;

  // Null when memory was short.
  explicit operator bool() const { return block_ != nullptr; }
  char* chars() const { return static_cast<char*>(block_); }
  unsigned char* bytes() const { return static_cast<unsigned char*>(block_); }
  void* get() const { return block_; }

 private:
  Host& host_;
  void* block_;
};

}  // namespace vyr
