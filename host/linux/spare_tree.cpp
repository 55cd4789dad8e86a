/*
 * Builds a compact record of a directory tree, then answers which file of a wanted size is still
 * free. AddDirectory and AddFile copy names through AddName and refer to them by 32-bit offsets;
 * Seal sorts the files and fills the counts. SmallestFrom and Largest then turn a rank among the
 * files left into an index, which Take, PutBack and PathOf accept. Take and PutBack change a
 * file's taken bit, counts_ and left_ together, since the searches rely on all three agreeing.
 * Nothing here locks, so callers sharing a tree must serialise changes.
 */
#include "host/linux/spare_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace vyr::linuxhost {
namespace {

// Names are at most 255 bytes on Linux, so a block holds many and a name never ends one.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kNameMax = 255;

std::size_t LowestBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

// The top directory must be entry 0, because PathOf ends its walk at kTop.
SpareTree::SpareTree() { dirs_.push_back({kTop, AddName("")}); }

std::uint32_t SpareTree::AddName(std::string_view name) {
  if (name.size() > kNameMax) throw std::bad_alloc();  // not a Linux name: never met
  if (blocks_.empty() || used_ + name.size() + 1 > kBlockBytes) {
    // Keeps every offset within 32 bits: at most 65535 blocks of 65536 bytes.
    if (blocks_.size() >= std::numeric_limits<std::uint32_t>::max() / kBlockBytes) {
      throw std::bad_alloc();
    }
    blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  // Block index and position in one number: position 10 of the second block is 65546, which NameAt
  // splits again.
  const auto where = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockBytes + used_);
  used_ += name.size() + 1;
  return where;
}

std::string_view SpareTree::NameAt(std::uint32_t at) const {
  return blocks_[at / kBlockBytes].get() + at % kBlockBytes;
}

std::uint32_t SpareTree::AddDirectory(std::uint32_t parent, std::string_view name) {
  if (dirs_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const std::uint32_t at = AddName(name);
  dirs_.push_back({parent, at});
  return static_cast<std::uint32_t>(dirs_.size() - 1);
}

void SpareTree::AddFile(std::uint32_t dir, std::string_view name, long long size, mode_t mode) {
  // The limit is 2^47, so the shifted size stays below bit 63 and SizeIn never yields a negative.
  if (size < 0 || size >= (1LL << (64 - kSizeShift - 1))) return;
  if (files_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const std::uint32_t at = AddName(name);
  files_.push_back(
      {(static_cast<std::uint64_t>(size) << kSizeShift) | (mode & kModeBits), dir, at});
}

void SpareTree::Seal() {
  // No file is taken yet, so whole words compare by size, then by mode.
  std::sort(files_.begin(), files_.end(),
            [](const File& a, const File& b) { return a.sizeAndBits < b.sizeAndBits; });
  files_.shrink_to_fit();  // kept for the rest of the run
  counts_.resize(files_.size() + 1);
  // Every file left: entry i counts the i & -i files that end at it.
  for (std::size_t i = 1; i < counts_.size(); ++i) {
    counts_[i] = static_cast<std::uint32_t>(LowestBit(i));
  }
  left_ = files_.size();
}

std::size_t SpareTree::LeftBefore(std::size_t count) const {
  std::size_t sum = 0;
  for (std::size_t i = count; i > 0; i -= LowestBit(i)) sum += counts_[i];
  return sum;
}

// Descends by halving steps, skipping a range while it holds fewer than k files left. With four
// files and the second taken, counts_[1..4] is 1, 1, 1, 3; for k = 2, step 4 is refused, step 2
// skips two files and leaves k = 1, step 1 is refused, giving index 2.
std::size_t SpareTree::KthLeft(std::size_t k) const {
  const std::size_t n = files_.size();
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t at = 0;  // files before the one sought
  for (; step > 0; step /= 2) {
    if (at + step <= n && counts_[at + step] < k) {
      at += step;
      k -= counts_[at];
    }
  }
  return at;
}

void SpareTree::AddToCount(std::size_t file, int delta) {
  for (std::size_t i = file + 1; i < counts_.size(); i += LowestBit(i)) {
    counts_[i] = static_cast<std::uint32_t>(static_cast<int>(counts_[i]) + delta);
  }
}

std::size_t SpareTree::SmallestFrom(long long size) const {
  const auto from = std::lower_bound(files_.begin(), files_.end(), size,
                                     [](const File& f, long long s) { return SizeIn(f) < s; });
  const std::size_t before = LeftBefore(static_cast<std::size_t>(from - files_.begin()));
  // If every file left lies before `from`, none is large enough.
  return before == left_ ? kNone : KthLeft(before + 1);
}

std::size_t SpareTree::Largest() const { return left_ == 0 ? kNone : KthLeft(left_); }

bool SpareTree::IsLeft(std::size_t file) const {
  return (files_[file].sizeAndBits & kTakenBit) == 0;
}

void SpareTree::Take(std::size_t file) {
  // A repeated take must not lower the counts twice.
  if (!IsLeft(file)) return;
  files_[file].sizeAndBits |= kTakenBit;
  AddToCount(file, -1);
  --left_;
}

void SpareTree::PutBack(std::size_t file) {
  if (IsLeft(file)) return;
  files_[file].sizeAndBits &= ~kTakenBit;
  AddToCount(file, +1);
  ++left_;
}

bool SpareTree::PathOf(std::size_t file, char* out, std::size_t capacity) const {
  // Written from the end backwards, the file's name first, then each directory above it.
  if (capacity == 0) return false;
  std::size_t start = capacity - 1;
  out[start] = '\0';
  const auto prepend = [&](std::string_view part) {
    if (part.size() > start) return false;
    start -= part.size();
    std::memcpy(out + start, part.data(), part.size());
    return true;
  };
  if (!prepend(NameAt(files_[file].name))) return false;
  // A directory's parent was added before it, so the walk up ends at the top.
  for (std::uint32_t d = files_[file].dir; d != kTop; d = dirs_[d].parent) {
    if (!prepend("/") || !prepend(NameAt(dirs_[d].name))) return false;
  }
  // Moves the path to the front with its NUL: "a/b" in 8 bytes starts at 4, so 4 bytes move.
  std::memmove(out, out + start, capacity - start);
  return true;
}

}  // namespace vyr::linuxhost
