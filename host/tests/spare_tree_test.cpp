// The record of a tree kept among the spares: taking by size gives what an ordered multiset of
// the sizes gives, through any mix of takes and puts back, and each file's path is written out
// from its directories' names.
#include "host/linux/spare_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

namespace vyr::testing {
namespace {

using linuxhost::SpareTree;

TEST(SpareTreeTest, TakingBySizeMatchesAnOrderedMultiset) {
  // Many files of equal sizes (empty files above all) are where a slow or wrong skip over
  // taken files would show.
  std::mt19937 random(7);
  SpareTree tree;
  std::multiset<long long> model;
  const std::uint32_t dir = tree.AddDirectory(SpareTree::kTop, "d");
  for (int i = 0; i < 5000; ++i) {
    const long long size = random() % 4 == 0 ? 0 : static_cast<long long>(random() % 300);
    tree.AddFile(dir, "f" + std::to_string(i), size, 0644);
    model.insert(size);
  }
  tree.Seal();
  ASSERT_EQ(tree.files(), 5000u);

  std::map<std::size_t, long long> taken;  // file, size
  for (int step = 0; step < 20000; ++step) {
    const int what = static_cast<int>(random() % 3);
    if (what == 2 && !taken.empty()) {
      auto it = std::next(taken.begin(), static_cast<long>(random() % taken.size()));
      tree.PutBack(it->first);
      EXPECT_TRUE(tree.IsLeft(it->first));
      model.insert(it->second);
      taken.erase(it);
      continue;
    }
    const long long want = static_cast<long long>(random() % 320);
    const std::size_t file = what == 0 ? tree.SmallestFrom(want) : tree.Largest();
    const auto expected = what == 0 ? model.lower_bound(want)
                                    : (model.empty() ? model.end() : std::prev(model.end()));
    if (expected == model.end()) {
      ASSERT_EQ(file, SpareTree::kNone) << "step " << step;
      continue;
    }
    ASSERT_NE(file, SpareTree::kNone) << "step " << step;
    ASSERT_TRUE(tree.IsLeft(file));
    ASSERT_EQ(tree.SizeOf(file), *expected) << "step " << step << ", wanted " << want;
    tree.Take(file);
    EXPECT_FALSE(tree.IsLeft(file));
    taken.emplace(file, *expected);
    model.erase(expected);
    ASSERT_EQ(tree.left(), model.size());
  }
  // Taken to the last one, then nothing.
  while (tree.Largest() != SpareTree::kNone) tree.Take(tree.Largest());
  EXPECT_EQ(tree.left(), 0u);
  EXPECT_EQ(tree.SmallestFrom(0), SpareTree::kNone);
}

TEST(SpareTreeTest, APathIsWrittenFromItsDirectoriesOrNotAtAll) {
  SpareTree tree;
  const std::uint32_t a = tree.AddDirectory(SpareTree::kTop, "Alpha dir");
  const std::uint32_t b = tree.AddDirectory(a, "b");
  tree.AddDirectory(SpareTree::kTop, "unused");
  tree.AddFile(b, "deep file.txt", 30, 0600);
  tree.AddFile(SpareTree::kTop, "top.txt", 10, 0444);
  tree.AddFile(a, "mid", 20, 0644);
  // Enough names to fill several of the record's name blocks.
  const std::string longName(200, 'n');
  for (int i = 0; i < 1000; ++i) tree.AddFile(b, longName + std::to_string(i), 1000 + i, 0644);
  tree.Seal();

  struct Case {
    long long size;
    const char* path;
    mode_t mode;
  } const cases[] = {
      {10, "top.txt", 0444},
      {20, "Alpha dir/mid", 0644},
      {30, "Alpha dir/b/deep file.txt", 0600},
  };
  char out[256];
  for (const Case& c : cases) {
    const std::size_t file = tree.SmallestFrom(c.size);
    ASSERT_EQ(tree.SizeOf(file), c.size);
    ASSERT_TRUE(tree.PathOf(file, out, sizeof out));
    EXPECT_STREQ(out, c.path);
    EXPECT_EQ(tree.ModeOf(file), c.mode);
  }
  const std::size_t last = tree.Largest();
  ASSERT_TRUE(tree.PathOf(last, out, sizeof out));
  EXPECT_EQ(std::string(out), "Alpha dir/b/" + longName + "999");
  // One byte short of the path and its end: nothing written past the buffer, and false.
  const std::size_t deep = tree.SmallestFrom(30);
  char small[sizeof "Alpha dir/b/deep file.txt" - 1 + 2];
  std::memset(small, '#', sizeof small);
  EXPECT_FALSE(tree.PathOf(deep, small, sizeof small - 2));
  EXPECT_EQ(small[sizeof small - 1], '#');
  EXPECT_EQ(small[sizeof small - 2], '#');
  EXPECT_TRUE(tree.PathOf(deep, small, sizeof small - 1));
  EXPECT_STREQ(small, "Alpha dir/b/deep file.txt");
}

}  // namespace
}  // namespace vyr::testing
