// A mapped desktop copy hands the filling of its files to the copy threads: the archive it
// leaves is the one a single thread leaves, entry for entry, in both directions, and the trace
// tells each handed-out file in search order with the status its filling ended with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::GetXattr;
using testing::ListXattrs;
using testing::MakeDirs;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

// Everything below `root` a copy carries: kind, permission bits, last-write time to the
// nanosecond, every user attribute with its value, and the bytes.
std::map<std::string, std::string> Carried(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const std::string& relative : testing::ListTree(root)) {
    const std::string path = root + "/" + relative;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string text = S_ISDIR(st.st_mode) ? "dir" : "file";
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " mode %o", st.st_mode & 07777);
    text += stamp;
    if (S_ISREG(st.st_mode)) {
      std::snprintf(stamp, sizeof stamp, " time %lld.%09ld",
                    static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
      text += stamp;
    }
    for (const std::string& key : ListXattrs(path)) {
      text += " " + key + "=" + GetXattr(path, key).value_or("?");
    }
    if (S_ISREG(st.st_mode)) text += " bytes " + testing::ReadFile(path).value_or("?");
    out[relative] = text;
  }
  return out;
}

void SetTime(const std::string& path, long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 987654321}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Long names that meet in 8.3 form, protected files, attributes, and a folder of more files
// than the threads take in one go.
void MakeLongNamedDesktop(const std::string& desktop) {
  for (int f = 0; f < 3; ++f) {
    const std::string dir = desktop + "/Project Folder " + std::to_string(f);
    MakeDirs(dir);
    for (int i = 0; i < 40; ++i) {
      const std::string file = dir + "/Annual Report " + std::to_string(i) + ".document";
      WriteFile(file, std::string(static_cast<std::size_t>(i * 97 % 5000), char('a' + i % 26)));
      if (i % 7 == 0) SetXattr(file, "user.DOSATTRIB", "0x22");
      if (i % 11 == 0) {
        SetXattr(file, "user.DOSATTRIB", "0x21");
        chmod(file.c_str(), 0444);
      }
      if (i % 5 == 0) SetXattr(file, "user.COMMENT", "report " + std::to_string(i));
      if (i % 13 == 0)
        SetXattr(file, "user..LONGNAME", LongNameValue("own record " + std::to_string(i)));
      SetTime(file, 1400000000 + f * 1000 + i);
    }
  }
  MakeDirs(desktop + "/Scans");
  for (int i = 0; i < 700; ++i) {
    const std::string file = desktop + "/Scans/scan number " + std::to_string(i) + ".png";
    WriteFile(file, std::to_string(i));
    SetTime(file, 1500000000 + i);
  }
  WriteFile(desktop + "/SCANS.TXT", "plain");
  WriteFile(desktop + "/PROJECT_", "a file where a folder's 8.3 name goes");
}

class MappedThreadsTest : public BootDriveTest {
 protected:
  // Runs with `threads` copy threads, the desktop on D; gives what the archive's desktop copy
  // holds, and the trace when `trace` is given.
  std::map<std::string, std::string> RunWith(const std::string& threads,
                                             const std::vector<std::string>& drives,
                                             std::string* trace = nullptr) {
    std::filesystem::remove_all(C("VYR/ARCHIVES"));
    std::vector<std::string> env = drives;
    env.push_back("VYR_COPY_THREADS=" + threads);
    env.push_back("VYR_DESKTOP=D:\\Desk");
    if (trace != nullptr) env.push_back("VYR_TRACE=" + (traceDir_ / "trace.log"));
    std::filesystem::remove(traceDir_ / "trace.log");
    EXPECT_EQ(Run(Environment(env)), 0);
    if (trace != nullptr) *trace = testing::ReadFile(traceDir_ / "trace.log").value_or("");
    return Carried(Archive("DESKTOP"));
  }
  TempDir traceDir_;
};

TEST_F(MappedThreadsTest, OneThreadAndEightLeaveTheSameArchiveInBothDirections) {
  TempDir d;
  MakeLongNamedDesktop(d / "Desk");
  const std::vector<std::string> longToShort = {"VYR_DRIVE_C_OPTIONS=shortnames",
                                                "VYR_DRIVE_D=" + d.path()};
  const auto serial = RunWith("1", longToShort);
  ASSERT_GT(serial.size(), 800u);
  EXPECT_EQ(RunWith("8", longToShort), serial);

  // The 8.3 archive as a desktop of its own, copied back onto a long-name boot drive.
  TempDir s;
  std::filesystem::copy(Archive("DESKTOP"), s / "Desk", std::filesystem::copy_options::recursive);
  for (const auto& [relative, text] : Carried(Archive("DESKTOP"))) {
    for (const std::string& key : ListXattrs(Archive("DESKTOP/" + relative))) {
      SetXattr(s / ("Desk/" + relative), key, *GetXattr(Archive("DESKTOP/" + relative), key));
    }
  }
  const std::vector<std::string> shortToLong = {"VYR_DRIVE_C_OPTIONS=", "VYR_DRIVE_D=" + s.path(),
                                                "VYR_DRIVE_D_OPTIONS=shortnames"};
  const auto serialBack = RunWith("1", shortToLong);
  ASSERT_GT(serialBack.size(), 800u);
  EXPECT_EQ(RunWith("8", shortToLong), serialBack);
}

TEST_F(MappedThreadsTest, TheTraceTellsEachHandedOutFileInSearchOrderWithItsEnd) {
  TempDir d;
  MakeDirs(d / "Desk");
  WriteFile(d / "Desk/Beta report.txt", "b");
  WriteFile(d / "Desk/Alpha report.txt", "a");
  WriteFile(d / "Desk/CONFIG.SYS", "c");
  const std::vector<std::string> drives = {"VYR_DRIVE_C_OPTIONS=shortnames",
                                           "VYR_DRIVE_D=" + d.path()};
  std::string trace;
  RunWith("1", drives, &trace);
  EXPECT_EQ(trace.find("HostCopyLater"), std::string::npos);
  EXPECT_NE(trace.find(
                "HostCopy D:\\Desk\\Alpha report.txt C:\\VYR\\ARCHIVES\\0$\\DESKTOP\\Alpha_re.txt"),
            std::string::npos);

  RunWith("8", drives, &trace);
  std::vector<std::string> handedOut;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("HostCopyLater ") || line.starts_with("HostCopyWait ")) {
      handedOut.push_back(line);
    }
  }
  // The long names are refused at once (206), then their 8.3 names are handed out; each
  // handed-out line comes when the wait tells its end, in search order, and the wait's last.
  ASSERT_EQ(handedOut.size(), 6u) << trace;
  EXPECT_TRUE(
      handedOut[0].starts_with("HostCopyLater D:\\Desk\\Alpha report.txt "
                               "C:\\VYR\\ARCHIVES\\0$\\DESKTOP\\Alpha report.txt"));
  EXPECT_TRUE(handedOut[0].ends_with("-> 206 name-too-long")) << handedOut[0];
  EXPECT_TRUE(
      handedOut[1].starts_with("HostCopyLater D:\\Desk\\Beta report.txt "
                               "C:\\VYR\\ARCHIVES\\0$\\DESKTOP\\Beta report.txt"));
  EXPECT_TRUE(handedOut[2].starts_with(
      "HostCopyLater D:\\Desk\\Alpha report.txt C:\\VYR\\ARCHIVES\\0$\\DESKTOP\\Alpha_re.txt "
      "options=0x5 eas=[.LONGNAME(20)] -> 0 ok"))
      << handedOut[2];
  EXPECT_TRUE(handedOut[3].starts_with(
      "HostCopyLater D:\\Desk\\Beta report.txt C:\\VYR\\ARCHIVES\\0$\\DESKTOP\\Beta_rep.txt "));
  EXPECT_TRUE(handedOut[4].starts_with(
      "HostCopyLater D:\\Desk\\CONFIG.SYS C:\\VYR\\ARCHIVES\\0$\\DESKTOP\\CONFIG.SYS "
      "options=0x5 eas=- -> 0 ok"))
      << handedOut[4];
  EXPECT_EQ(handedOut[5], "HostCopyWait -> 0 ok");
}

}  // namespace
}  // namespace vyr::e2e
