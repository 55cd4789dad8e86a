// The files of one tree kept whole among a drive's spares, held compactly: a tree of 200,000
// files is a few megabytes here, where a path string and a full status per file were tens.
//
// A tree is built once (AddDirectory, AddFile), then sealed, which orders its files by size.
// From then on files are taken out by size and may be put back; every query and change is
// logarithmic in the tree's files, and none of them takes memory.
//
// Each directory is its parent's number and its name; each file is its directory's number,
// its name, its size and its mode. The names lie in blocks of their own, so that a file's
// path is written out on demand, not stored.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vyr::linuxhost {

class SpareTree {
 public:
  // The number of the tree's top directory, which has no name of its own.
  static constexpr std::uint32_t kTop = 0;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  SpareTree();

  // Building, before Seal. Both throw std::bad_alloc when memory runs out.
  // Adds the directory `name` below directory `parent`; its number.
  std::uint32_t AddDirectory(std::uint32_t parent, std::string_view name);
  // Adds the file `name` of directory `dir`, of `size` bytes and permission bits `mode`; a
  // file of 2^47 bytes or more is not kept.
  void AddFile(std::uint32_t dir, std::string_view name, long long size, mode_t mode);
  // Orders the files by size and leaves every one of them to take. Throws std::bad_alloc.
  void Seal();

  // After Seal. Files are named by their place in size order, 0 to files() - 1.
  std::size_t files() const { return files_.size(); }
  // How many are left to take.
  std::size_t left() const { return left_; }
  // The file left of the smallest size at least `size`; kNone when there is none.
  std::size_t SmallestFrom(long long size) const;
  // The largest file left; kNone when none is.
  std::size_t Largest() const;
  bool IsLeft(std::size_t file) const;
  long long SizeOf(std::size_t file) const { return SizeIn(files_[file]); }
  mode_t ModeOf(std::size_t file) const {
    return static_cast<mode_t>(files_[file].sizeAndBits & kModeBits);
  }
  // Marks a file left as taken, and a taken one as left again.
  void Take(std::size_t file);
  void PutBack(std::size_t file);

  // Writes the path of `file` below the tree's top, NUL-ended, into `out` of `capacity`
  // bytes; false when it does not fit.
  bool PathOf(std::size_t file, char* out, std::size_t capacity) const;

 private:
  struct Directory {
    std::uint32_t parent;
    std::uint32_t name;  // where its name starts in the name blocks
  };
  // Sixteen bytes a file: its size above bit 16, bit 15 set once taken, its permission bits
  // below.
  struct File {
    std::uint64_t sizeAndBits;
    std::uint32_t dir;
    std::uint32_t name;
  };
  static_assert(sizeof(File) == 16);
  static constexpr std::uint64_t kModeBits = 07777;
  static constexpr std::uint64_t kTakenBit = std::uint64_t{1} << 15;
  static constexpr int kSizeShift = 16;
  static long long SizeIn(const File& f) {
    return static_cast<long long>(f.sizeAndBits >> kSizeShift);
  }

  std::uint32_t AddName(std::string_view name);
  std::string_view NameAt(std::uint32_t at) const;
  // Files left among the first `count` in size order.
  std::size_t LeftBefore(std::size_t count) const;
  // The `k`-th file left in size order, counting from 1.
  std::size_t KthLeft(std::size_t k) const;
  void AddToCount(std::size_t file, int delta);

  // Names, each NUL-ended, in blocks that are never moved; a name lies within one block.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;  // of the last block
  std::vector<Directory> dirs_;
  std::vector<File> files_;
  // A binary indexed tree over the files in size order: entry i (from 1) counts the files
  // left among the `i & -i` files that end at i.
  std::vector<std::uint32_t> counts_;
  std::size_t left_ = 0;
};

}  // namespace vyr::linuxhost
