// Power cuts at every point of a run: the boot drive lies on a small ext4 image mounted through
// a loop device with commit=1; vyr-mkarchive is held by strace right before each of its calls
// that change the disk, and the image file is read while it is held: that is what the disk
// holds at that instant. A second image is read after the journal has committed what the file
// system took in so far (what the disk holds a moment later if the power stays on but the tool
// does not move). Each image is checked by e2fsck as a boot would, mounted and judged; then the
// tool runs on it to the end and the store is judged again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "tests/powercut/cut_points.h"
#include "tests/powercut/disk_image.h"
#include "tests/powercut/loop_image_test.h"
#include "tests/powercut/drive_layout.h"
#include "tests/powercut/processes.h"
#include "tests/powercut/store_judge.h"
#include "tests/powercut/traced_run.h"
#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

constexpr unsigned kImageMiB = 16;
// Under the sanitizers every third point is cut, to keep the run short.
constexpr std::size_t kStep = VYR_POWERCUT_SANITIZED ? 3 : 1;

std::string Prefixed(const std::string& prefix, const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + prefix + p;
  return text;
}

// The problems with one image of a cut: as it stands, then after a clean run on it.
std::string JudgeImage(const std::string& dir, const std::string& image, const StoreFacts& facts) {
  std::string fsckOutput;
  const int fsck = CheckFileSystem(image, &fsckOutput);
  if (fsck >= 4) return "e2fsck left errors (exit " + std::to_string(fsck) + "): " + fsckOutput;
  LoopMount cut(image, dir + "/cut");
  const std::string top = cut.dir();
  std::string problems = Prefixed("", JudgeStore(top, facts, Moment::kCut));
  const int exitCode = WaitExit(Start({VYR_MKARCHIVE}, DriveEnvironment(top, facts, false), ""));
  std::vector<std::string> after = JudgeStore(top, facts, Moment::kComplete);
  if (exitCode != 0) after.insert(after.begin(), "exit code " + std::to_string(exitCode));
  const std::string afterText = Prefixed("after a clean run: ", after);
  if (!afterText.empty()) problems += (problems.empty() ? "" : "; ") + afterText;
  cut.Unmount();
  return problems;
}

PointResult CutAt(const CutPoint& point, const std::string& dir, const std::string& baseImage,
                  const StoreFacts& facts) {
  PointResult result;
  mkdir(dir.c_str(), 0700);
  const std::string work = dir + "/work.img";
  WriteSparse(work, baseImage);
  std::string instant;
  std::string committed;
  {
    LoopMount mounted(work, dir + "/run");
    HeldRun run(VYR_MKARCHIVE, DriveEnvironment(mounted.dir(), facts, true), point.hold.name,
                point.occurrence, point.hold.arguments, dir + "/strace.log");
    if (!run.WaitHeld()) {
      result.error = "the run ended before it came to the point";
      return result;
    }
    instant = ReadSettled(work);
    mounted.CommitJournal();
    committed = ReadSettled(work);
    run.Finish();
    mounted.Unmount();
  }
  WriteSparse(dir + "/instant.img", instant);
  result.instant = JudgeImage(dir, dir + "/instant.img", facts);
  WriteSparse(dir + "/committed.img", committed);
  result.committed = JudgeImage(dir, dir + "/committed.img", facts);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

class PowerCutTest : public LoopImageTest {
 protected:

  // Cuts a run at every point (every kStep-th under the sanitizers). With `secondRun`, the drive
  // already holds an original archive of a desktop that has changed since, which the run
  // replaces.
  void Sweep(const std::string& label, DesktopPlace place, bool secondRun) {
    testing::TempDir work;
    const std::string base = work / "base.img";
    MakeExt4(base, kImageMiB);
    StoreFacts facts;
    {
      LoopMount mounted(base, work / "prepare");
      const std::string top = mounted.dir();
      facts = LayOutDrive(top, place);
      if (secondRun) {
        ASSERT_EQ(WaitExit(Start({VYR_MKARCHIVE}, DriveEnvironment(top, facts, false), "")), 0);
        ASSERT_EQ(JudgeStore(top, facts, Moment::kComplete), std::vector<std::string>{});
        const std::string catalogue =
            testing::ReadFile(top + "/C/VYR/ARCHIVES/ARCHIVES.$$$").value_or("");
        ASSERT_EQ(catalogue.size(), 3u * 614u);
        facts.oldRecord = catalogue.substr(2 * 614);
        facts.oldMenuLine = testing::ReadFile(top + "/C/VYR/BOOT/ALTF1MID.SCR");
        facts.earlierArchive = testing::EntriesBelow(top + "/C/VYR/ARCHIVES/0X");
        facts.earlierConfigCopy = testing::ReadFile(top + "/C/VYR/BOOT/CONFIG.X");
        ChangeDesktop(top, &facts);
      }
      mounted.Unmount();
    }
    const std::string baseImage = testing::ReadFile(base).value_or("");

    // A first run, traced whole, gives the points.
    TracedRunResult traced;
    {
      WriteSparse(work / "traced.img", baseImage);
      LoopMount mounted(work / "traced.img", work / "traced");
      traced = TraceRun(VYR_MKARCHIVE, DriveEnvironment(mounted.dir(), facts, true),
                        work / "traced.log");
      ASSERT_EQ(traced.exitCode, 0);
      ASSERT_EQ(JudgeStore(mounted.dir(), facts, Moment::kComplete), std::vector<std::string>{});
      mounted.Unmount();
    }
    std::size_t unreachable = 0;
    const std::vector<CutPoint> all = CutPoints(traced.calls, &unreachable);
    std::vector<const CutPoint*> points;
    for (std::size_t i = 0; i < all.size(); i += kStep) points.push_back(&all[i]);
    ASSERT_FALSE(points.empty());

    const std::vector<PointResult> results =
        CutAtEvery(points, [&](const CutPoint& point, std::size_t i) {
          return CutAt(point, work / ("point" + std::to_string(i)), baseImage, facts);
        });

    // The tally per kind of call, and every damaged point.
    std::map<std::string, std::pair<std::size_t, std::size_t>> tally;  // kind -> tried, damaged
    std::size_t damaged = 0;
    std::size_t errors = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const CutPoint& point = *points[i];
      const PointResult& r = results[i];
      ++tally[point.kind].first;
      const std::string where = "point " + std::to_string(i) + " (" + point.kind +
                                "), before call " + std::to_string(point.index) + " " +
                                point.change.name + "(" + point.change.arguments.substr(0, 50) +
                                ")";
      if (!r.error.empty()) {
        ++errors;
        ADD_FAILURE() << where << ": " << r.error;
        continue;
      }
      if (r.instant.empty() && r.committed.empty()) continue;
      ++damaged;
      ++tally[point.kind].second;
      if (r.instant == r.committed) {
        std::printf("[powercut] %s, %s: %s\n", label.c_str(), where.c_str(), r.instant.c_str());
      } else {
        std::printf("[powercut] %s, %s:\n  at the instant: %s\n  after the commit: %s\n",
                    label.c_str(), where.c_str(), r.instant.empty() ? "sound" : r.instant.c_str(),
                    r.committed.empty() ? "sound" : r.committed.c_str());
      }
    }
    std::string kinds;
    for (const auto& [kind, counts] : tally) {
      kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(counts.first) + "/" +
               std::to_string(counts.second);
    }
    std::printf(
        "[powercut] %s: %zu calls change the disk, %zu cut (every %zu.), %zu without a "
        "call to hold; %zu damaged (cut/damaged per kind: %s)\n",
        label.c_str(), all.size(), points.size(), kStep, unreachable, damaged, kinds.c_str());
    std::fflush(stdout);
    RecordProperty("points", std::to_string(points.size()));
    RecordProperty("damaged", std::to_string(damaged));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(damaged, 0u) << damaged << " of " << points.size() << " cut points left damage";
  }

};

TEST_F(PowerCutTest, FirstRunOnAPreparedCatalogue) {
  Sweep("first run", DesktopPlace::kBootDrive, false);
}

TEST_F(PowerCutTest, SecondRunReplacingTheOriginalArchive) {
  Sweep("second run", DesktopPlace::kBootDrive, true);
}

// The desktop on a long-name drive, copied under 8.3 names over an earlier mapped copy.
TEST_F(PowerCutTest, SecondMappedRunWithSharedShortNames) {
  Sweep("second mapped run", DesktopPlace::kLongNameDrive, true);
}

}  // namespace
}  // namespace vyr::powercut
