// A copy onto a file system that it fills: its line in the trace tells how many bytes more it
// wanted, and that figure is what the copy needs. With that much freed (and a few blocks to
// spare) the same copy goes through whole; with a few blocks less it still does not fit. The
// target drive lies on a small ext4 image behind a loop device, the source elsewhere.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_factory.h"
#include "tests/powercut/disk_image.h"
#include "tests/powercut/loop_image_test.h"
#include "tests/powercut/processes.h"
#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

namespace fs = std::filesystem;
using testing::MakeDirs;
using testing::RandomBytes;
using testing::WriteFile;

// Four blocks of the image's file system: what the file system's own bookkeeping may take
// beside the data.
constexpr std::uint64_t kSlack = 16 * 1024;

// Every file at or below `path` with its bytes, by its path relative to `path`.
std::map<std::string, std::string> Contents(const std::string& path) {
  std::map<std::string, std::string> files;
  if (fs::is_regular_file(path)) files[""] = testing::ReadFile(path).value_or("<unreadable>");
  if (fs::is_directory(path))
    for (const std::string& relative : testing::ListTree(path))
      if (!relative.ends_with('/'))
        files[relative] = testing::ReadFile(path + "/" + relative).value_or("<unreadable>");
  return files;
}

// What an ordinary user may still write on the file system of `path`: all that root may too,
// on an image that keeps no blocks for root.
std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

struct CopyCase {
  const char* name;
  const char* source;  // on D:
  const char* target;  // on C:, the image
  enum class Call { kCopy, kCopyWholeOrOld, kCopyFiles } call;
};

// One copy on a host of its own that traces into `trace`; gives its status.
HostStatus CopyOnce(const CopyCase& c, const std::vector<std::string>& env,
                    const std::string& trace) {
  std::vector<std::string> environment = env;
  environment.push_back("VYR_TRACE=" + trace);
  std::vector<const char*> envp;
  for (const std::string& e : environment) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  std::unique_ptr<Host> host = NewHostFromEnvironment(envp.data());
  HostStatus s = status::kOk;
  switch (c.call) {
    case CopyCase::Call::kCopy:
      s = host->HostCopy(c.source, c.target, 0);
      break;
    case CopyCase::Call::kCopyWholeOrOld:
      s = host->HostCopy(c.source, c.target, kCopyWholeOrOld);
      break;
    case CopyCase::Call::kCopyFiles: {
      FileCopyRequest request{};
      request.source = c.source;
      request.target = c.target;
      request.attributes = kSourceAttributes;
      s = host->HostCopyFiles(&request, 1, 0);
      break;
    }
  }
  EndTrace(*host, 0);
  return s;
}

// The figure of the last line of the trace that ends "-> 112 disk-full (wanted N more bytes)".
std::optional<std::uint64_t> Wanted(const std::string& trace) {
  static const std::string kBefore = "-> 112 disk-full (wanted ";
  static const std::string kAfter = " more bytes)";
  std::optional<std::uint64_t> wanted;
  std::istringstream lines(testing::ReadFile(trace).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.rfind(kBefore);
    if (at == std::string::npos || !line.ends_with(kAfter)) continue;
    const std::string figure =
        line.substr(at + kBefore.size(), line.size() - kAfter.size() - at - kBefore.size());
    if (!figure.empty() && figure.find_first_not_of("0123456789") == std::string::npos)
      wanted = std::stoull(figure);
  }
  return wanted;
}

class DiskFullTrace : public LoopImageTest {};

TEST_F(DiskFullTrace, ACopyThatFillsTheDriveTellsTheSpaceItWanted) {
  testing::TempDir work;
  testing::TempDir d;
  const std::string image = work / "c.img";
  MakeExt4(image, 16);
  ASSERT_EQ(RunCommand({"tune2fs", "-m", "0", image}).exitCode, 0);
  LoopMount mounted(image, work / "c");
  const std::string c = mounted.dir() + "/C";
  MakeDirs(c);
  WriteFile(d / "big.bin", RandomBytes(3 << 20, 1));
  MakeDirs(d / "Tree/Inner");
  WriteFile(d / "Tree/one.bin", RandomBytes(3 << 19, 2));
  WriteFile(d / "Tree/Inner/two.bin", RandomBytes(3 << 19, 3));
  const std::vector<std::string> env = {"VYR_DRIVE_C=" + c, "VYR_DRIVE_D=" + d.path(),
                                        "VYR_COPY_THREADS=1"};
  const CopyCase cases[] = {
      {"a file", "D:\\big.bin", "C:\\big.bin", CopyCase::Call::kCopy},
      {"a file whole or not at all", "D:\\big.bin", "C:\\big.bin", CopyCase::Call::kCopyWholeOrOld},
      {"a file of a batch", "D:\\big.bin", "C:\\big.bin", CopyCase::Call::kCopyFiles},
      {"a tree", "D:\\Tree", "C:\\Tree", CopyCase::Call::kCopy},
  };
  for (const CopyCase& copy : cases) {
    SCOPED_TRACE(copy.name);
    const std::string targetPath = c + "/" + std::string(copy.target + 3);
    const std::string sourcePath = d.path() + "/" + std::string(copy.source + 3);
    // A filler leaves 1 MiB free: the copy wants 2 MiB more.
    const std::string filler = c + "/filler";
    fs::remove(filler);
    fs::remove_all(targetPath);
    sync();
    WriteFile(filler, std::string(FreeBytes(c) - (1 << 20), 'f'));
    sync();
    unsigned attempts = 0;
    const auto attempt = [&](std::uint64_t freed) {
      fs::remove_all(targetPath);
      fs::resize_file(filler, fs::file_size(filler) - freed);
      sync();
      const std::string trace = work / ("trace " + std::to_string(++attempts));
      const HostStatus s = CopyOnce(copy, env, trace);
      return std::make_pair(s, Wanted(trace));
    };
    const auto [full, wanted] = attempt(0);
    ASSERT_EQ(full, status::kDiskFull);
    ASSERT_TRUE(wanted.has_value());
    EXPECT_GT(*wanted, std::uint64_t{1} << 20);
    EXPECT_LT(*wanted, std::uint64_t{3} << 20);
    // A few blocks less than it said: it still does not fit, and says it wants about that.
    const auto [stillFull, rest] = attempt(*wanted - kSlack);
    EXPECT_EQ(stillFull, status::kDiskFull);
    ASSERT_TRUE(rest.has_value());
    EXPECT_LE(*rest, 2 * kSlack);
    // A few blocks more than it said: it fits, whole.
    const auto [fits, none] = attempt(2 * kSlack);
    EXPECT_EQ(fits, status::kOk);
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(Contents(targetPath), Contents(sourcePath));
  }
}

}  // namespace
}  // namespace vyr::powercut
