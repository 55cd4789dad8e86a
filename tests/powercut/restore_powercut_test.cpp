// Power cuts at every point of a restore: the drives lie on a small ext4 image behind a loop
// device (commit=1), holding an original archive that the real vyr-mkarchive recorded and live
// files changed, removed and added since; vyr-restore is held by strace right before each of
// its calls that change the disk, and the image is read while it is held and again after the
// journal's commit. Each image, checked by e2fsck as a boot would, must hold every live file as
// it was or as restored, never anything else; then a restore runs on it to the end and must
// leave the drives as they were when the archive was made, nothing under a working name left.
// A restore onto a drive that fills is judged the same way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"
#include "tests/powercut/cut_points.h"
#include "tests/powercut/disk_image.h"
#include "tests/powercut/loop_image_test.h"
#include "tests/powercut/processes.h"
#include "tests/powercut/traced_run.h"

namespace vyr::powercut {
namespace {

namespace fs = std::filesystem;
using restore::Kind;
using restore::Layout;
using restore::LiveDrives;

constexpr std::size_t kStep = VYR_POWERCUT_SANITIZED ? 3 : 1;
const Layout kLayout{"Plain", Kind::kPlain};

// The environment of a restore of the drives below `root`, one copy thread (strace numbers the
// calls of each thread apart).
std::vector<std::string> RestoreEnvironment(const std::string& root) {
  LiveDrives drives(root);
  drives.Adopt(kLayout);
  std::vector<std::string> env = drives.Environment();
  env.push_back("VYR_COPY_THREADS=1");
  return env;
}

void Rewrite(const std::string& path, const std::string& bytes) {
  const std::uint32_t word = e2e::AttributeWord(path);
  inspector::testing::SetAttributeWord(path, word & ~0x01u);
  vyr::testing::WriteFile(path, bytes);
  inspector::testing::SetAttributeWord(path, word);
}

// What the drives hold when the archive was made, and after the changes.
struct Snapshots {
  std::map<std::string, std::string> restored;
  std::map<std::string, std::string> changed;
};

// Lays out and archives the drives below `root`, then changes them; `big` bytes make one
// desktop file of many blocks.
Snapshots Prepare(const std::string& root, std::size_t big) {
  LiveDrives drives(root);
  drives.LayOut(kLayout);
  drives.File(drives.Desk("Large File.bin"), std::string(big, 'L'));
  const testing::ProcessResult made = drives.MkArchive();
  EXPECT_EQ(made.exitCode, 0) << made.err;
  Snapshots s;
  s.restored = drives.Live();
  Rewrite(drives.L("STARTUP.CMD"), "@ECHO OFF\r\n");
  fs::remove(drives.L("AUTOEXEC.BAT"));
  Rewrite(drives.Desk("Large File.bin"), std::string(big, 'x'));
  Rewrite(drives.Desk(drives.names().plan), "step two, longer");
  inspector::testing::SetAttributeWord(drives.Desk(drives.names().budget), 0x23);
  fs::remove_all(drives.Desk(drives.names().travel));
  drives.File(drives.Desk("NEW.TXT"), "new");
  s.changed = drives.Live();
  return s;
}

std::string Joined(const std::vector<std::string>& problems, const std::string& prefix) {
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + prefix + p;
  return text;
}

// The problems with one image: as it stands, then after a restore run on it to the end.
std::string JudgeImage(const std::string& dir, const std::string& image, const Snapshots& s) {
  std::string fsckOutput;
  const int fsck = CheckFileSystem(image, &fsckOutput);
  if (fsck >= 4) return "e2fsck left errors (exit " + std::to_string(fsck) + "): " + fsckOutput;
  LoopMount cut(image, dir + "/cut");
  LiveDrives drives(cut.dir());
  drives.Adopt(kLayout);
  std::string problems = Joined(restore::OldOrRestored(drives.Live(), s.changed, s.restored), "");
  const int code = WaitExit(
      Start({VYR_RESTORE_PATH, "--remove-added", "-q"}, RestoreEnvironment(cut.dir()), ""));
  std::vector<std::string> after;
  if (code != 0) after.push_back("exit code " + std::to_string(code));
  const std::map<std::string, std::string> now = drives.Live();
  if (now != s.restored)
    for (const std::string& p : restore::OldOrRestored(now, s.restored, s.restored))
      after.push_back(p);
  // The copies the cut left under working names, and the record of where they were, are gone.
  for (const std::string& p : testing::ListTree(cut.dir()))
    if (p.find("\x01vyr-") != std::string::npos)
      after.push_back("left under a working name: " + p);
  const std::string afterText = Joined(after, "after a restore: ");
  if (!afterText.empty()) problems += (problems.empty() ? "" : "; ") + afterText;
  cut.Unmount();
  return problems;
}

PointResult CutAt(const CutPoint& point, const std::string& dir, const std::string& baseImage,
                  const Snapshots& s) {
  PointResult result;
  mkdir(dir.c_str(), 0700);
  const std::string work = dir + "/work.img";
  WriteSparse(work, baseImage);
  std::string instant;
  std::string committed;
  {
    LoopMount mounted(work, dir + "/run");
    std::vector<std::string> env = RestoreEnvironment(mounted.dir());
    HeldRun run(VYR_RESTORE_PATH, env, point.hold.name, point.occurrence, point.hold.arguments,
                dir + "/strace.log");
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
  result.instant = JudgeImage(dir, dir + "/instant.img", s);
  WriteSparse(dir + "/committed.img", committed);
  result.committed = JudgeImage(dir, dir + "/committed.img", s);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return result;
}

class RestorePowerCut : public LoopImageTest {};

TEST_F(RestorePowerCut, EveryLiveFileIsOldOrRestoredAtEveryCut) {
  testing::TempDir work;
  const std::string base = work / "base.img";
  MakeExt4(base, 16);
  Snapshots s;
  {
    LoopMount mounted(base, work / "prepare");
    s = Prepare(mounted.dir(), 192 * 1024);
    mounted.Unmount();
  }
  const std::string baseImage = testing::ReadFile(base).value_or("");

  TracedRunResult traced;
  {
    WriteSparse(work / "traced.img", baseImage);
    LoopMount mounted(work / "traced.img", work / "traced");
    // The leak check of a sanitizer build cannot run under strace.
    std::vector<std::string> env = RestoreEnvironment(mounted.dir());
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    traced = TraceRun(VYR_RESTORE_PATH, env, work / "traced.log");
    ASSERT_EQ(traced.exitCode, 0);
    LiveDrives drives(mounted.dir());
    drives.Adopt(kLayout);
    std::map<std::string, std::string> expected = s.restored;
    expected["C/Desktop/NEW.TXT"] = s.changed.at("C/Desktop/NEW.TXT");  // kept: no option
    e2e::ExpectSame(drives.Live(), expected);
    mounted.Unmount();
  }
  std::size_t unreachable = 0;
  const std::vector<CutPoint> all = CutPoints(traced.calls, &unreachable);
  std::vector<const CutPoint*> points;
  for (std::size_t i = 0; i < all.size(); i += kStep) points.push_back(&all[i]);
  ASSERT_FALSE(points.empty());

  const std::vector<PointResult> results =
      CutAtEvery(points, [&](const CutPoint& point, std::size_t i) {
        return CutAt(point, work / ("point" + std::to_string(i)), baseImage, s);
      });

  std::size_t damaged = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const CutPoint& point = *points[i];
    const PointResult& r = results[i];
    const std::string where = "point " + std::to_string(i) + " (" + point.kind + "), before " +
                              point.change.name + "(" + point.change.arguments.substr(0, 60) + ")";
    if (!r.error.empty()) {
      ADD_FAILURE() << where << ": " << r.error;
      continue;
    }
    if (r.instant.empty() && r.committed.empty()) continue;
    ++damaged;
    ADD_FAILURE() << where << ":\n  at the instant: " << (r.instant.empty() ? "sound" : r.instant)
                  << "\n  after the commit: " << (r.committed.empty() ? "sound" : r.committed);
  }
  std::printf(
      "[powercut] restore: %zu calls change the disk, %zu cut (every %zu.), %zu without "
      "a call to hold; %zu damaged\n",
      all.size(), points.size(), kStep, unreachable, damaged);
  std::fflush(stdout);
}

// A restore onto a drive that fills: the live drive is a small image that the changed files
// leave just room for, so that the copies beside them cannot all be made. Every live file is
// as it was or as restored, those that could not come back are named with status 112, and the
// exit code is 1.
TEST_F(RestorePowerCut, ADriveThatFillsLeavesEveryFileOldOrRestored) {
  testing::TempDir work;
  const std::string image = work / "small.img";
  MakeExt4(image, 8);
  LoopMount mounted(image, work / "small");
  const Snapshots s = Prepare(mounted.dir(), 1024 * 1024);
  // Fill the drive up to a few blocks with a file outside the drives' roots.
  const std::string filler = mounted.dir() + "/filler";
  {
    std::FILE* f = std::fopen(filler.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  fs::resize_file(filler, fs::file_size(filler) - 64 * 1024);
  const int code = WaitExit(
      Start({VYR_RESTORE_PATH, "-q"}, RestoreEnvironment(mounted.dir()), work / "restore.out"));
  const std::string out = testing::ReadFile(work / "restore.out").value_or("");
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("(host status 112 disk-full)"), std::string::npos) << out;
  LiveDrives drives(mounted.dir());
  drives.Adopt(kLayout);
  EXPECT_EQ(restore::OldOrRestored(drives.Live(), s.changed, s.restored),
            std::vector<std::string>{});
  // Room again: a second restore finishes the job.
  fs::remove(filler);
  EXPECT_EQ(WaitExit(Start({VYR_RESTORE_PATH, "-q"}, RestoreEnvironment(mounted.dir()), "")), 0);
  std::map<std::string, std::string> expected = s.restored;
  expected["C/Desktop/NEW.TXT"] = s.changed.at("C/Desktop/NEW.TXT");
  e2e::ExpectSame(drives.Live(), expected);
}

}  // namespace
}  // namespace vyr::powercut
