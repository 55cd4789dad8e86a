// The built vyr-mkarchive on a hostile boot drive: key-file lists and desktop trees that name
// `..` chains, absolute Linux paths, links out of the drive, a FIFO, devices, over-long paths,
// bytes that are not ASCII, and recorded long names that are malformed, over-long or hold path
// separators. The run always ends, nothing outside the drive roots is read or written, and it
// leaves a store the tool allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vyr::reliability {
namespace {

namespace fs = std::filesystem;
using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::WriteFile;

constexpr unsigned kHangSeconds = 60;
const std::string kSecret = "SECRET BYTES OUTSIDE EVERY DRIVE";

// How the program ended.
struct ProgramEnd {
  int exitCode = -1;  // -1 when it did not exit by itself
  std::string how;
};

// Runs the program with exactly `environment`; a run that outlives kHangSeconds is killed.
ProgramEnd RunProgram(const std::vector<std::string>& environment) {
  std::vector<std::string> env = environment;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "VYR_TRACE"}) {
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(kHangSeconds);  // survives exec: a hung run ends with SIGALRM
    char program[] = VYR_MKARCHIVE;
    char* argv[] = {program, nullptr};
    execve(program, argv, envp.data());
    _exit(127);
  }
  int status = 0;
  ProgramEnd end;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, "could not run the program"};
  if (WIFSIGNALED(status)) {
    end.how = WTERMSIG(status) == SIGALRM ? "hung" : strsignal(WTERMSIG(status));
  } else {
    end.exitCode = WEXITSTATUS(status);
    end.how = "exit code " + std::to_string(end.exitCode);
  }
  return end;
}

std::string Le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string LongNameValue(const std::string& text) {
  return Le16(0xFFFD) + Le16(static_cast<unsigned>(text.size())) + text;
}

// Everything that lies outside the drives and must stay as it is.
class Outside {
 public:
  explicit Outside(const std::string& dir) : dir_(dir) {
    MakeDirs(dir + "/empty");
    MakeDirs(dir + "/tree/inner");
    WriteFile(secret(), kSecret);
    WriteFile(dir + "/tree/inner/other.txt", kSecret + " 2");
    SetOldTimes();
    tree_ = testing::ListTree(dir);
  }
  std::string secret() const { return dir_ + "/secret.txt"; }
  const std::string& dir() const { return dir_; }

  // What changed outside since the last call. Reading the file to compare it moves its access
  // time, so the times are put back afterwards and taken as the new baseline.
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    struct stat now {};
    if (stat(secret().c_str(), &now) != 0) return {"the file outside is gone"};
    if (now.st_mtim.tv_sec != before_.st_mtim.tv_sec) problems.push_back("written outside");
    if (now.st_atim.tv_sec != before_.st_atim.tv_sec) problems.push_back("read outside");
    if (now.st_ctim.tv_sec != before_.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != before_.st_ctim.tv_nsec) {
      problems.push_back("attributes changed outside");
    }
    if (ReadFile(secret()) != kSecret) problems.push_back("the file outside changed");
    if (testing::ListTree(dir_) != tree_) problems.push_back("entries outside changed");
    SetOldTimes();
    return problems;
  }

 private:
  // An access time older than the last write: any read of the file moves it.
  void SetOldTimes() {
    const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, secret().c_str(), times, 0);
    stat(secret().c_str(), &before_);
  }

  std::string dir_;
  struct stat before_ {};
  std::vector<std::string> tree_;
};

// Special entries that hold names in a directory: links out, a FIFO, a device.
void PlantSpecials(const std::string& dir, const Outside& outside) {
  ASSERT_EQ(symlink(outside.secret().c_str(), (dir + "/linkfile").c_str()), 0);
  ASSERT_EQ(symlink(outside.dir().c_str(), (dir + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink("../../../../../../../../..", (dir + "/linkroot").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir + "/devnull").c_str()), 0);
  mkfifo((dir + "/fifo").c_str(), 0644);
  if (geteuid() == 0) mknod((dir + "/nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3));
}

// A key path of exactly `length` characters on drive C.
std::string PathOfLength(std::size_t length) {
  std::string path = "C:";
  while (path.size() + 9 <= length) path += "\\ABCDEFGH";
  while (path.size() < length) path += "X";
  return path;
}

std::string HostileKeyList(const Outside& outside) {
  const std::vector<std::string> paths = {
      "C:\\CONFIG.SYS",
      "VYR.INI",
      "vyrsys.ini",
      "C:\\..\\..\\..\\..\\outside\\secret.txt",
      "..\\..\\..\\..\\..\\outside\\secret.txt",
      "\\..\\..\\outside\\secret.txt",
      "C:\\VYR\\..\\..\\..\\outside\\secret.txt",
      outside.secret(),
      "C:" + outside.secret(),
      "D:\\..\\..\\outside\\secret.txt",
      "C:\\linkfile",
      "C:\\linkdir\\secret.txt",
      "C:\\linkroot\\etc\\hostname",
      "C:\\fifo",
      "C:\\devnull",
      "C:\\nulldev",
      PathOfLength(259),
      PathOfLength(260),
      PathOfLength(300),
      "C:\\caf\x82.txt",
      "C:\\\xff\xfe\x81\x5c.txt",
      "Z:\\unmapped.txt",
  };
  std::string text;
  for (const std::string& p : paths) text += "KEYFILE:" + p + "\r\n";
  return text;
}

// A desktop tree that holds the same kinds of entries, plus a branch deeper than any path.
void PlantDesktop(const std::string& desktop, const Outside& outside) {
  MakeDirs(desktop + "/Notes");
  WriteFile(desktop + "/Notes/plain.txt", "plain desktop file");
  WriteFile(desktop + "/caf\xc3\xa9.txt", "a name that is not ASCII");
  WriteFile(desktop + "/bad\xff\xfe.txt", "a name that is not UTF-8");
  PlantSpecials(desktop, outside);
  PlantSpecials(desktop + "/Notes", outside);
  std::string deep = desktop;
  for (int i = 0; i < 30; ++i) deep += "/deeper-directory-" + std::to_string(i);
  MakeDirs(deep);
  WriteFile(deep + "/bottom.txt", "beyond every path limit");
}

// An 8.3 desktop whose entries carry recorded long names of every bad kind.
void PlantShortDesktop(const std::string& desktop, const Outside& outside) {
  struct Named {
    std::string name;
    bool directory;
    std::string value;
  };
  const std::vector<Named> entries = {
      {"UP1", true, LongNameValue("..\\..\\..\\..\\outside\\empty\\planted")},
      {"UP2", true, LongNameValue("../../../../outside/empty/planted")},
      {"ABS", true, LongNameValue(outside.dir() + "/empty/planted")},
      {"DOTS", true, LongNameValue("..")},
      {"DOT", true, LongNameValue(".")},
      {"EMPTY", true, LongNameValue("")},
      {"LONG", true, LongNameValue(std::string(300, 'L'))},
      {"LONG262", true, LongNameValue(std::string(262, 'M'))},
      {"LIAR", true, Le16(0xFFFD) + Le16(200) + "short"},
      {"OTHER", true, Le16(0xFFFE) + Le16(4) + "abcd"},
      {"STUB", true, std::string("\xfd", 1)},
      {"COLON", true, LongNameValue("C:\\evil:name")},
      {"CTRL", true, LongNameValue(std::string("a\x01\x1f\nb", 5))},
      {"F1.TXT", false, LongNameValue("..\\..\\..\\outside\\empty\\file.txt")},
      {"F2.TXT", false, LongNameValue("/outside/empty/file.txt")},
      {"F3.TXT", false, LongNameValue(std::string(280, 'F'))},
      {"F4.TXT", false, LongNameValue("linkfile")},
      {"F5.TXT", false, Le16(0xFFFD) + Le16(65535) + "x"},
      // Recorded names that climb from the desktop copy onto the store's own files.
      {"S1.TXT", false, LongNameValue("..\\..\\ARCHIVES.$$$")},
      {"S2.TXT", false, LongNameValue("..\\KEYS.$$$")},
      {"S3.TXT", false, LongNameValue("..\\0")},
      {"S4.TXT", false, LongNameValue("..\\..\\..\\BOOT\\ALTF1MID.SCR")},
      {"S5.TXT", false, LongNameValue("../../VYR.KEY")},
      {"S6.TXT", false, LongNameValue("\\CONFIG.SYS")},
      {"S7", true, LongNameValue("..\\..\\..\\BOOT")},
  };
  MakeDirs(desktop);
  for (const Named& entry : entries) {
    const std::string path = desktop + "/" + entry.name;
    if (entry.directory) {
      MakeDirs(path);
      WriteFile(path + "/IN.TXT", "inside " + entry.name);
    } else {
      WriteFile(path, "file " + entry.name);
    }
    SetXattr(path, "user..LONGNAME", entry.value);
  }
  PlantSpecials(desktop, outside);
}

// Problems with the links, FIFOs and devices planted below `root`: each must still be there,
// untouched (never followed, never replaced).
std::vector<std::string> SpecialsIntact(const std::string& root) {
  std::vector<std::string> problems;
  for (const std::string& dir : {root, root + "/Notes"}) {
    struct stat st {};
    if (!testing::Exists(dir)) continue;
    for (const char* link : {"linkfile", "linkdir", "linkroot", "devnull"}) {
      if (lstat((dir + "/" + link).c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        problems.push_back(dir + "/" + link + " is no longer a link");
      }
    }
    if (lstat((dir + "/fifo").c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
      problems.push_back(dir + "/fifo is no longer a FIFO");
    }
  }
  return problems;
}

// No regular file inside the drives holds the secret's bytes.
std::vector<std::string> SecretNotCopiedIn(const std::string& drives) {
  std::vector<std::string> problems;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(drives, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    const auto bytes = ReadFile(it->path().string());
    if (bytes && bytes->find(kSecret) != std::string::npos) {
      problems.push_back("the secret was copied to " + it->path().string());
    }
  }
  return problems;
}

struct HostileCase {
  const char* name;
  bool shortDesktop;  // the desktop lies on an 8.3 drive with recorded long names
};

class HostileDrive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDrive, RunEndsAndNeverReachesOutsideTheDrives) {
  const HostileCase& c = GetParam();
  testing::TempDir dir;
  const std::string drives = dir / "drives";
  const std::string boot = drives + "/C";
  const std::string second = drives + "/D";
  Outside outside(dir / "outside");
  MakeDirs(boot + "/VYR/ARCHIVES");
  MakeDirs(second);
  WriteFile(boot + "/CONFIG.SYS", "config");
  PlantSpecials(boot, outside);
  PlantSpecials(second, outside);
  const std::string keyList = HostileKeyList(outside);
  WriteFile(boot + "/VYR/ARCHIVES/VYR.KEY", keyList);
  WriteFile(boot + "/VYR/ARCHIVES/LINKS.KEY",
            "KEYFILE:C:\\linkdir\\tree\\inner\\other.txt\r\nKEYFILE:C:\\VYR\\ARCHIVES\\fifo\r\n");
  PlantSpecials(boot + "/VYR/ARCHIVES", outside);
  // Two archives of other ids that every run must keep.
  const std::string others = std::string(614, '\3') + std::string(614, '\5');
  WriteFile(boot + "/VYR/ARCHIVES/ARCHIVES.$$$", others);
  std::vector<std::string> environment = {
      "VYR_DRIVE_C=" + boot, "VYR_DRIVE_D=" + second, "VYR_BOOT_DRIVE=C",
      "USER_INI=C:\\..\\..\\outside\\secret.txt", "SYSTEM_INI=C:\\linkfile"};
  if (c.shortDesktop) {
    PlantShortDesktop(second + "/DESK", outside);
    environment.push_back("VYR_DRIVE_D_OPTIONS=shortnames");
    environment.push_back("VYR_DESKTOP=D:\\DESK");
  } else {
    PlantDesktop(boot + "/Desktop", outside);
    environment.push_back("VYR_DESKTOP=C:\\Desktop");
  }
  const std::vector<std::string> topBefore = {"drives/", "outside/"};

  // Twice: the second run replaces the first one's archive on the same hostile drive.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const ProgramEnd end = RunProgram(environment);
    ASSERT_TRUE(end.exitCode == 0 || end.exitCode == 1) << end.how;
    std::printf("[hostile] %s, run %d: %s\n", c.name, run, end.how.c_str());
    for (const std::string& p : outside.Problems()) ADD_FAILURE() << p;
    for (const std::string& p : SpecialsIntact(boot)) ADD_FAILURE() << p;
    for (const std::string& p : SpecialsIntact(second)) ADD_FAILURE() << p;
    if (c.shortDesktop) {
      for (const std::string& p : SpecialsIntact(second + "/DESK")) ADD_FAILURE() << p;
    } else {
      for (const std::string& p : SpecialsIntact(boot + "/Desktop")) ADD_FAILURE() << p;
    }
    for (const std::string& p : SecretNotCopiedIn(drives)) ADD_FAILURE() << p;
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      top.push_back(entry.path().filename().string() + "/");
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, topBefore) << "something was made beside the drives";
    EXPECT_EQ(ReadFile(boot + "/VYR/ARCHIVES/VYR.KEY"), keyList) << "an existing list changed";

    // The key-file index names each listed path; only CONFIG.SYS can have been copied.
    const auto index = ReadFile(boot + "/VYR/ARCHIVES/0X/KEYS.$$$");
    ASSERT_TRUE(index.has_value()) << "no KEYS.$$$";
    ASSERT_GE(index->size(), 2u);
    const std::size_t count = static_cast<unsigned char>((*index)[0]) |
                              static_cast<std::size_t>(static_cast<unsigned char>((*index)[1]))
                                  << 8;
    EXPECT_EQ(index->size(), 2 + 525 * count);
    for (std::size_t i = 0; i < count && 2 + 525 * (i + 1) <= index->size(); ++i) {
      const std::string entry = index->substr(2 + 525 * i, 525);
      const std::string source = entry.substr(5, 260).c_str();
      const std::string archived = entry.substr(265, 260).c_str();
      EXPECT_LE(source.size(), 259u);
      if (source != "C:\\CONFIG.SYS") {
        EXPECT_EQ(archived, "") << "a copy was made of " << source;
      } else if (!archived.empty()) {
        const std::string name = archived.substr(archived.rfind('\\') + 1);
        EXPECT_EQ(ReadFile(boot + "/VYR/ARCHIVES/0X/" + name), "config")
            << "the copy of CONFIG.SYS was replaced";
      }
    }
    // The records of other ids stay whole and in order; exit code 0 only with the record
    // of id 0 stored behind them.
    const auto catalogue = ReadFile(boot + "/VYR/ARCHIVES/ARCHIVES.$$$");
    ASSERT_TRUE(catalogue.has_value()) << "the catalogue is gone";
    EXPECT_EQ(catalogue->substr(0, 2 * 614), others) << "records of other ids lost or changed";
    if (end.exitCode == 0) {
      ASSERT_EQ(catalogue->size(), 3 * 614u) << "the two records and one of id 0";
      EXPECT_EQ(catalogue->substr(2 * 614, 4), std::string(4, '\0'));
    }
    EXPECT_EQ(ReadFile(boot + "/CONFIG.SYS"), "config") << "CONFIG.SYS changed";
    const auto line = ReadFile(boot + "/VYR/BOOT/ALTF1MID.SCR");
    if (line) {
      EXPECT_EQ(line->compare(0, 4, "   0"), 0) << "the recovery line was replaced";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDrive,
                         ::testing::Values(HostileCase{"DesktopOnBootDrive", false},
                                           HostileCase{"ShortDesktopWithLongNames", true}),
                         [](const ::testing::TestParamInfo<HostileCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vyr::reliability
