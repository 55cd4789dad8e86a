// The desktop's tree copy through the built program: the same archive whatever the number of
// copy threads, desktops deeper than any path can name, a desktop too large for the memory
// the run is given, and drives that keep no extended attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::ListTree;
using testing::ListXattrs;
using testing::MakeDirs;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

void SetTime(const std::string& path, long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class DesktopCopyTest : public BootDriveTest {
 protected:
  std::string ArchivedDesktop() const { return Archive("DESKTOP"); }
};

// Hidden, system and read-only files, read-only and hidden folders, extended attributes on
// files and folders, two names that fold alike (the later one in search order replaces the
// earlier), sizes from empty to a few hundred kilobytes, and spread last-write times.
void MakeMixedDesktop(const std::string& desktop) {
  int n = 0;
  for (const char* top : {"Photos", "Letters", "Work Projects", "Music"}) {
    for (int sub = 0; sub < 3; ++sub) {
      const std::string dir = desktop + "/" + top + "/Folder " + std::to_string(sub);
      MakeDirs(dir);
      for (int i = 0; i < 25; ++i, ++n) {
        const std::string file = dir + "/file " + std::to_string(i) + ".dat";
        WriteFile(file, std::string(static_cast<std::size_t>((n * 7919) % 300000),
                                    static_cast<char>('a' + n % 26)));
        if (n % 7 == 0) SetXattr(file, "user.DOSATTRIB", "0x22");
        if (n % 11 == 0) {
          SetXattr(file, "user.DOSATTRIB", "0x21");
          chmod(file.c_str(), 0444);
        }
        if (n % 5 == 0) SetXattr(file, "user.xdg.origin.url", "https://example.org/" + file);
        SetTime(file, 1400000000 + n * 3600);
      }
      SetTime(dir, 1300000000 + n);
    }
  }
  // A folder of more files than one thread copies in a row, so that several threads fill it.
  for (int i = 0; i < 600; ++i, ++n) {
    const std::string file = desktop + "/Scans/scan " + std::to_string(i) + ".png";
    if (i == 0) MakeDirs(desktop + "/Scans");
    WriteFile(file, std::string(static_cast<std::size_t>(i * 37 % 9000), 'x'));
    if (i % 9 == 0) {
      SetXattr(file, "user.DOSATTRIB", "0x21");
      chmod(file.c_str(), 0444);
    }
    if (i % 13 == 0) SetXattr(file, "user.COMMENTS", "scan " + std::to_string(i));
    SetTime(file, 1500000000 + n * 60);
  }
  WriteFile(desktop + "/Photos/Same Name.txt", "first");
  WriteFile(desktop + "/Photos/SAME NAME.TXT", "second");
  SetXattr(desktop + "/Letters", "user.DOSATTRIB", "0x11");
  SetXattr(desktop + "/Music", "user.DOSATTRIB", "0x12");
  SetXattr(desktop + "/Music", "user.NOTE", "folder note");
  chmod((desktop + "/Work Projects/Folder 1").c_str(), 0555);
  for (const char* top : {"Photos", "Letters", "Work Projects", "Music"}) {
    SetTime(desktop + "/" + top, 1200000000);
  }
}

TEST_F(DesktopCopyTest, TheArchiveIsTheSameWithOneCopyThreadAndWithEight) {
  MakeMixedDesktop(C("Desktop"));
  ASSERT_EQ(Run(Environment({"VYR_COPY_THREADS=1"})), 0);
  const auto serial = FullSnapshot(ArchivedDesktop());
  // A later run removes the copy it finds and makes it afresh.
  ASSERT_EQ(Run(Environment({"VYR_COPY_THREADS=8"})), 0);
  const auto threaded = FullSnapshot(ArchivedDesktop());
  ExpectSame(threaded, serial);
  ASSERT_EQ(Run(Environment({"VYR_COPY_THREADS=8"})), 0);
  ExpectSame(FullSnapshot(ArchivedDesktop()), serial);
  // And both are the desktop itself, but for the two names that fold alike: the later in
  // search order replaced the earlier under the earlier's Linux name.
  auto desktop = FullSnapshot(C("Desktop"));
  desktop["Photos/SAME NAME.TXT"] = desktop.at("Photos/Same Name.txt");
  desktop.erase("Photos/Same Name.txt");
  ExpectSame(serial, desktop);
}

// A serial walk and eight threads stop at the same first failing entry: a file whose
// extended attributes a `noeas` target cannot keep (282), before a directory that stands
// where a file of the desktop goes (5).
TEST_F(DesktopCopyTest, AFailingCopyGivesTheFirstFailureInSearchOrderWithAnyThreads) {
  TempDir n;
  MakeDirs(n / "Copy");
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    auto host = testing::MakeHost({"VYR_DRIVE_C=" + c_.path(), "VYR_DRIVE_N=" + n.path(),
                                   "VYR_DRIVE_N_OPTIONS=noeas",
                                   std::string("VYR_COPY_THREADS=") + threads});
    MakeDirs(n / "Copy/My Document.text");  // in the way of a file
    EXPECT_EQ(host->HostCopy("C:\\Desktop", "N:\\Copy", kCopyReplace), status::kAccessDenied);
    SetXattr(C("Desktop/Desktop settings.dat"), "user.NOTE", "cannot be kept");
    EXPECT_EQ(host->HostCopy("C:\\Desktop", "N:\\Copy", kCopyReplace | kCopyFailIfEasLost),
              status::kEasNotSupported);
    std::filesystem::remove_all(n / "Copy");
    std::filesystem::remove_all(C("Desktop/Desktop settings.dat"));
    WriteFile(C("Desktop/Desktop settings.dat"), "hidden\n");
    MakeDirs(n / "Copy");
  }
}

// In a folder of more files than one thread copies in a row, the first of two failing files
// in search order gives the status, whether the two lie in one batch of files or in two that
// different threads copy: one is in the way of a directory (5), the other's extended
// attributes a `noeas` target cannot keep (282).
TEST_F(DesktopCopyTest, TheFirstFailureInSearchOrderHoldsAcrossTheFilesOfALargeFolder) {
  TempDir n;
  const auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "page %03d.txt", i);
    return std::string(text);
  };
  MakeDirs(C("Desktop/Pages"));
  for (int i = 0; i < 700; ++i) WriteFile(C("Desktop/Pages/" + name(i)), "page\n");
  struct Case {
    int inTheWay;  // a directory of the target stands where this file goes
    int withEas;   // this file has an extended attribute besides its word
    HostStatus want;
  };
  for (const Case& c :
       {Case{100, 400, status::kAccessDenied}, Case{400, 100, status::kEasNotSupported},
        Case{300, 310, status::kAccessDenied}, Case{650, 5, status::kEasNotSupported}}) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(std::to_string(c.inTheWay) + " " + std::to_string(c.withEas) + " threads " +
                   threads);
      MakeDirs(n / ("Pages/" + name(c.inTheWay)));
      SetXattr(C("Desktop/Pages/" + name(c.withEas)), "user.NOTE", "cannot be kept");
      auto host = testing::MakeHost({"VYR_DRIVE_C=" + c_.path(), "VYR_DRIVE_N=" + n.path(),
                                     "VYR_DRIVE_N_OPTIONS=noeas",
                                     std::string("VYR_COPY_THREADS=") + threads});
      EXPECT_EQ(
          host->HostCopy("C:\\Desktop\\Pages", "N:\\Pages", kCopyReplace | kCopyFailIfEasLost),
          c.want);
      // Every file before the first failing one was copied whole.
      for (int i = 0; i < std::min(c.inTheWay, c.withEas); ++i) {
        EXPECT_EQ(testing::ReadFile(n / ("Pages/" + name(i))), "page\n") << name(i);
      }
      std::filesystem::remove_all(n / "Pages");
      std::filesystem::remove(C("Desktop/Pages/" + name(c.withEas)));
      WriteFile(C("Desktop/Pages/" + name(c.withEas)), "page\n");
    }
  }
}

// Threads take batches of a later folder while those of a large folder still wait for room in
// it, so a failure in the later folder may be met first. The first failure in search order
// still gives the status, and every file before it is copied whole: here a file of the large
// folder's last batch whose extended attributes a `noeas` target cannot keep (282), or, when
// it has none, a directory standing where a file of the later folder goes (5).
TEST_F(DesktopCopyTest, TheFirstFailureInSearchOrderHoldsWhenALaterFolderIsCopiedFirst) {
  TempDir n;
  // Five digits each, so that search order is the order of the numbers.
  const auto name = [](int i) { return "scan " + std::to_string(10000 + i) + ".png"; };
  const auto content = [](int i) { return std::string(4096, static_cast<char>('a' + i % 26)); };
  constexpr int kLarge = 1800;  // seven batches, more than one folder's threads take at once
  MakeDirs(C("Desktop/Copy/A Large"));
  for (int i = 0; i < kLarge; ++i) WriteFile(C("Desktop/Copy/A Large/" + name(i)), content(i));
  MakeDirs(C("Desktop/Copy/B Later"));
  for (int i = 0; i < 20; ++i) WriteFile(C("Desktop/Copy/B Later/" + name(i)), "later\n");
  for (const bool earlierFails : {true, false}) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(std::string(earlierFails ? "large folder fails" : "later folder fails") +
                   ", threads " + threads);
      if (earlierFails) {
        SetXattr(C("Desktop/Copy/A Large/" + name(kLarge - 3)), "user.NOTE", "cannot be kept");
      }
      MakeDirs(n / ("Copy/B Later/" + name(0)));
      auto host = testing::MakeHost({"VYR_DRIVE_C=" + c_.path(), "VYR_DRIVE_N=" + n.path(),
                                     "VYR_DRIVE_N_OPTIONS=noeas",
                                     std::string("VYR_COPY_THREADS=") + threads});
      EXPECT_EQ(host->HostCopy("C:\\Desktop\\Copy", "N:\\Copy", kCopyReplace | kCopyFailIfEasLost),
                earlierFails ? status::kEasNotSupported : status::kAccessDenied);
      const int whole = earlierFails ? kLarge - 3 : kLarge;
      for (int i = 0; i < whole; ++i) {
        ASSERT_EQ(testing::ReadFile(n / ("Copy/A Large/" + name(i))), content(i)) << name(i);
      }
      std::filesystem::remove_all(n / "Copy");
      if (earlierFails) {
        std::filesystem::remove(C("Desktop/Copy/A Large/" + name(kLarge - 3)));
        WriteFile(C("Desktop/Copy/A Large/" + name(kLarge - 3)), content(kLarge - 3));
      }
    }
  }
}

// Removes a chain of single directories named `name` (each may hold files) of any depth,
// without ever naming a long path.
void RemoveDeepChain(const std::string& top, const std::string& name) {
  const int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const std::string next = ".next";
  while (true) {
    const int level = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (level < 0) break;
    unlinkat(level, "file.txt", 0);
    const bool deeper = renameat(level, name.c_str(), dir, next.c_str()) == 0;
    close(level);
    ASSERT_EQ(unlinkat(dir, name.c_str(), AT_REMOVEDIR), 0);
    if (!deeper) break;
    ASSERT_EQ(renameat(dir, next.c_str(), dir, name.c_str()), 0);
  }
  close(dir);
}

// Makes `depth` directories `name` one inside the other below `top`, each holding file.txt.
void MakeDeepChain(const std::string& top, const std::string& name, int depth) {
  int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0);
    const int inner = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    ASSERT_GE(inner, 0);
    const int file = openat(inner, "file.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "x", 1), 1);
    close(file);
    dir = inner;
  }
  close(dir);
}

TEST_F(DesktopCopyTest, ADesktopTenThousandDirectoriesDeepIsArchivedDownToThePathLimit) {
  MakeDeepChain(C("Desktop"), "d", 10000);
  const int exitCode = Run(Environment());
  // Levels of the copy that fit C:\VYR\ARCHIVES\0X\DESKTOP (26 characters) plus "\d" each
  // within 259 characters, and files "\file.txt" in them.
  constexpr int kPathLimit = 259;
  constexpr int kTop = 26;
  int levels = 0;
  int files = 0;
  std::string path = ArchivedDesktop();
  for (int chars = kTop;; chars += 2) {
    struct stat st {};
    if (chars + 9 <= kPathLimit) {
      EXPECT_EQ(testing::ReadFile(path + "/file.txt").value_or("<missing>"),
                levels == 0 ? "<missing>" : "x")
          << "level " << levels;
    }
    if (testing::Exists(path + "/file.txt")) ++files;
    if (path.size() > 3000 || lstat((path + "/d").c_str(), &st) != 0) break;
    path += "/d";
    ++levels;
  }
  RemoveDeepChain(C("Desktop"), "d");
  RemoveDeepChain(ArchivedDesktop(), "d");
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(levels, (kPathLimit - kTop) / 2);
  EXPECT_EQ(files, (kPathLimit - kTop - 9) / 2);
}

// A name of `chars` characters that says how long it is.
std::string NameOfLength(std::size_t chars) {
  const std::string head = "n" + std::to_string(chars);
  return head + std::string(chars - head.size(), 'x');
}

// C:\Desktop\<200 d's> has 211 characters, its copy C:\VYR\ARCHIVES\0X\DESKTOP\<200 d's> 227.
// Inside it, names of 31 characters end at 259 in the archive, 32 at 260; 47 end at 259 on
// the desktop, 48 at 260. The archive holds what fits there, as a tree copy of the host makes
// it; a search shows on each side what fits on that side; the trace names what stayed behind.
TEST_F(DesktopCopyTest, EntriesPastThePathLimitStayBehindAsInvisibleEntries) {
  const std::string deep(200, 'd');
  const std::string dir = C("Desktop/" + deep);
  MakeDirs(dir + "/" + NameOfLength(30));  // a folder that fits, holding a file that does not
  WriteFile(dir + "/" + NameOfLength(30) + "/inner.txt", "inner");
  for (std::size_t chars : {31u, 32u, 47u, 48u}) {
    WriteFile(dir + "/" + NameOfLength(chars), std::to_string(chars));
  }
  testing::TempDir t;
  ASSERT_EQ(Run(Environment({"VYR_TRACE=" + (t / "trace")})), 0);

  const std::string archived = ArchivedDesktop() + "/" + deep;
  EXPECT_EQ(ListTree(archived),
            (std::vector<std::string>{NameOfLength(30) + "/", NameOfLength(31)}));
  EXPECT_EQ(testing::ReadFile(archived + "/" + NameOfLength(31)), "31");
  const std::string archiveNote = ": the VYR path of its copy would pass 259 characters";
  EXPECT_EQ(TraceLines(t / "trace", "tree copy leaves out "),
            (std::vector<std::string>{
                "tree copy leaves out " + dir + "/" + NameOfLength(30) + "/inner.txt" + archiveNote,
                "tree copy leaves out " + dir + "/" + NameOfLength(32) + archiveNote,
                "tree copy leaves out " + dir + "/" + NameOfLength(47) + archiveNote,
                "tree copy leaves out " + dir + "/" + NameOfLength(48) +
                    ": its VYR path would pass 259 characters",
            }));

  // The host's own tree copy into a path as long as the archive's gives the same tree.
  testing::TempDir e;
  MakeDirs(e / "VYR/ARCHIVES/0X");
  auto host = testing::MakeHost({"VYR_DRIVE_C=" + c_.path(), "VYR_DRIVE_E=" + e.path()});
  ASSERT_EQ(host->HostCopy("C:\\Desktop", "E:\\VYR\\ARCHIVES\\0X\\DESKTOP", 0), status::kOk);
  EXPECT_EQ(ListTree(e / "VYR/ARCHIVES/0X/DESKTOP"), ListTree(ArchivedDesktop()));
  const auto found = [&host](const std::string& pattern) {
    std::vector<std::string> names;
    SearchHandle h;
    FindEntry entry;
    if (host->HostFindFirst(pattern.c_str(), kAttrDirectory, &h, &entry) != status::kOk)
      return names;
    do names.emplace_back(entry.name, entry.nameLength);
    while (host->HostFindNext(h, &entry) == status::kOk);
    host->HostFindClose(h);
    return names;
  };
  EXPECT_EQ(found("C:\\Desktop\\" + deep + "\\n*"),
            (std::vector<std::string>{NameOfLength(30), NameOfLength(31), NameOfLength(32),
                                      NameOfLength(47)}));
  EXPECT_EQ(found("C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\" + deep + "\\n*"),
            (std::vector<std::string>{NameOfLength(30), NameOfLength(31)}));

  // A second run copies over the first run's copy: the same tree again.
  const auto first = Snapshot(ArchivedDesktop());
  ASSERT_EQ(Run(Environment()), 0);
  EXPECT_EQ(Snapshot(ArchivedDesktop()), first);
}

// An address-space limit cannot be put on a program built with a sanitizer that reserves
// terabytes of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

// Runs the tool with its address space limited to `bytes`.
ToolRun RunWithAddressSpace(const std::vector<std::string>& environment, rlim_t bytes,
                            const std::string& outputPath) {
  std::vector<std::string> envStrings = environment;
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    const struct rlimit limit = {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(VYR_MKARCHIVE_PATH), nullptr};
    execve(VYR_MKARCHIVE_PATH, argv, envp.data());
    _exit(127);
  }
  return WaitForTool(pid, outputPath);
}

// 200,000 files in one folder: the listings of the folder and of its copy need more memory
// than the run may take (28 MiB of address space, where a small desktop takes less than 20).
// The copy fails with a shortage, and the run follows its failure path: exit code 1, nothing
// printed, no record of the archive.
TEST_F(DesktopCopyTest, ADesktopTooLargeForTheMemoryLimitEndsInTheFailurePath) {
  if (kSanitizer) GTEST_SKIP() << "no address-space limit here (a sanitizer build)";
  const std::string flat = C("Desktop/Downloads");
  MakeDirs(flat);
  {
    const int dir = open(flat.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < 200000; ++i) {
      const std::string name = "downloaded file number " + std::to_string(i) + ".html";
      const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    close(dir);
  }
  TempDir capture;
  for (const std::string threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const ToolRun run = RunWithAddressSpace(Environment({"VYR_COPY_THREADS=" + threads}),
                                            rlim_t{28} << 20, capture / "output");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(testing::Exists(C("VYR/ARCHIVES/ARCHIVES.$$$")));
  }
}

// A `noeas` drive keeps no extended attributes in either direction: a desktop file carrying
// one (as downloads do) is archived within a `noeas` boot drive without it, and a desktop on a
// `noeas` drive gives none to the archive; the attribute words come along.
TEST_F(DesktopCopyTest, ANoEasDriveKeepsNoExtendedAttributesInEitherDirection) {
  SetXattr(C("Desktop/Project Alpha/plan.text"), "user.xdg.origin.url", "https://example.org/");
  ASSERT_EQ(Run(Environment({"VYR_DRIVE_C_OPTIONS=noeas"})), 0);
  EXPECT_EQ(ListXattrs(Archive("DESKTOP/Project Alpha/plan.text")), std::vector<std::string>{});
  EXPECT_EQ(AttributeWord(Archive("DESKTOP/My Document.text")), 0x21u);

  TempDir d;
  MakeDirs(d / "Desktop");
  WriteFile(d / "Desktop/page.html", "<html>");
  SetXattr(d / "Desktop/page.html", "user.xdg.origin.url", "https://example.org/");
  SetXattr(d / "Desktop/page.html", "user.DOSATTRIB", "0x22");
  ASSERT_EQ(Run(Environment({"VYR_DRIVE_D=" + d.path(), "VYR_DRIVE_D_OPTIONS=noeas",
                             "VYR_DESKTOP=D:\\Desktop"})),
            0);
  EXPECT_EQ(ListXattrs(Archive("DESKTOP/page.html")), std::vector<std::string>{"user.DOSATTRIB"});
  EXPECT_EQ(AttributeWord(Archive("DESKTOP/page.html")), 0x22u);
}

}  // namespace
}  // namespace vyr::e2e
