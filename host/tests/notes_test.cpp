// What a traced run passes over is named in the trace: every entry a directory listing leaves
// out, with its Linux path and why, once per reading of the directory; the entry at which a
// tree copy stops, with its status; a directory that HostDeleteDir leaves because it is not
// empty, with what it holds. Nothing else about the run changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_factory.h"
#include "host/linux/host_notes.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

class NotesTest : public ::testing::Test {
 protected:
  // A host over drive C (and `extra` variables), traced into a file.
  Host& Start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"VYR_DRIVE_C=" + c_.path(), "VYR_TRACE=" + (t_ / "trace")};
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<const char*> envp;
    for (const std::string& s : env) envp.push_back(s.c_str());
    envp.push_back(nullptr);
    host_ = NewHostFromEnvironment(envp.data());
    return *host_;
  }
  // The notes written so far (lines that are not an operation's or the configuration's).
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    std::istringstream in(ReadFile(t_ / "trace").value_or(""));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("listing leaves out ") || line.starts_with("tree copy stops at ") ||
          line.starts_with("tree copy leaves out ") || line.starts_with("directory stays: ")) {
        notes.push_back(line);
      }
    }
    return notes;
  }
  std::vector<std::string> Found(const std::string& pattern) {
    std::vector<std::string> names;
    SearchHandle h;
    FindEntry e;
    if (host_->HostFindFirst(pattern.c_str(), kAttrDirectory | kAttrHidden | kAttrSystem, &h, &e) !=
        status::kOk) {
      return names;
    }
    do names.emplace_back(e.name, e.nameLength);
    while (host_->HostFindNext(h, &e) == status::kOk);
    host_->HostFindClose(h);
    return names;
  }

  TempDir c_;
  TempDir t_;
  std::unique_ptr<Host> host_;
};

// Makes a socket named `path` (left in place when the descriptor is closed).
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST_F(NotesTest, EachKindOfInvisibleEntryIsNamedWithWhyOncePerReading) {
  const std::string d = c_ / "d";
  MakeDirs(d);
  WriteFile(d + "/shown.txt", "");
  WriteFile(d + "/Price \xE2\x82\xAC.txt", "");  // the euro sign: not in code page 850
  WriteFile(d + "/bad\xFF.txt", "");
  WriteFile(d + "/ends in a dot.", "");
  WriteFile(d + "/tab\there", "");
  ASSERT_EQ(symlink("shown.txt", (d + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  MakeSocket(d + "/sock");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((d + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  }

  Start();
  EXPECT_EQ(Found("C:\\d\\*"), (std::vector<std::string>{".", "..", "shown.txt"}));
  EXPECT_EQ(Found("C:\\d\\*.*").size(), 3u);  // the listing is kept: no second set of notes
  std::vector<std::string> expected = {
      "listing leaves out " + d + "/Price \xE2\x82\xAC.txt: not representable in code page 850",
      "listing leaves out " + d + "/bad\\xFF.txt: a name that is not valid UTF-8",
      "listing leaves out " + d + "/ends in a dot.: a name ending in a dot",
      "listing leaves out " + d + "/tab\\x09here: not a valid name (a control byte or one of " +
          "\" * / : < > ? \\ |)",
      "listing leaves out " + d + "/link: a symbolic link",
      "listing leaves out " + d + "/fifo: a FIFO",
      "listing leaves out " + d + "/sock: a socket",
  };
  if (root) expected.push_back("listing leaves out " + d + "/null: a character device");
  std::vector<std::string> notes = Notes();
  std::sort(expected.begin(), expected.end());
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, expected);
  if (!root) GTEST_SKIP() << "a device needs root to be made: that case was skipped";
}

TEST_F(NotesTest, ADirectoryChangedBehindTheHostIsNotedAgainWhenReadAgain) {
  MakeDirs(c_ / "d");
  ASSERT_EQ(symlink("x", (c_ / "d/link").c_str()), 0);
  Start();
  Found("C:\\d\\*");
  struct timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "d").c_str(), later, 0), 0);
  Found("C:\\d\\*");
  EXPECT_EQ(Notes(), std::vector<std::string>(
                         2, "listing leaves out " + (c_ / "d") + "/link: a symbolic link"));
}

TEST_F(NotesTest, AShortnamesDriveNamesWhatIsNotEightThree) {
  TempDir e;
  WriteFile(e / "LONG FILE.TXT", "");
  WriteFile(e / "README.TXT", "");
  WriteFile(e / "toolong.text", "");
  Start({"VYR_DRIVE_E=" + e.path(), "VYR_DRIVE_E_OPTIONS=shortnames"});
  EXPECT_EQ(Found("E:\\*"), std::vector<std::string>{"README.TXT"});
  std::vector<std::string> notes = Notes();
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes,
            (std::vector<std::string>{
                "listing leaves out " + (e / "LONG FILE.TXT") + ": not 8.3 on a shortnames drive",
                "listing leaves out " + (e / "toolong.text") + ": not 8.3 on a shortnames drive",
            }));
}

TEST_F(NotesTest, ADoubleByteCodePageNamesWhatItCannotHold) {
  WriteFile(c_ / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "");  // "Japan": in code page 932
  WriteFile(c_ / "caf\xC3\xA9.txt", "");               // e with acute: not in 932
  Start({"VYR_CODEPAGE=932"});
  EXPECT_EQ(Found("C:\\*").size(), 1u);
  EXPECT_EQ(Notes(), std::vector<std::string>{"listing leaves out " + (c_ / "caf\xC3\xA9.txt") +
                                              ": not representable in code page 932"});
}

TEST_F(NotesTest, ATreeCopyNamesTheEntryItStopsAtAndItsStatus) {
  MakeDirs(c_ / "src/sub");
  WriteFile(c_ / "src/sub/a", "new");
  WriteFile(c_ / "src/sub/b", "new");
  MakeDirs(c_ / "dst/sub");
  WriteFile(c_ / "dst/sub/a", "old");  // no replace asked for: the copy stops here with 5
  Start();
  EXPECT_EQ(host_->HostCopy("C:\\src", "C:\\dst", 0), status::kAccessDenied);
  EXPECT_EQ(Notes(), std::vector<std::string>{"tree copy stops at " + (c_ / "src/sub/a") +
                                              ": status 5 access-denied"});
  EXPECT_EQ(ReadFile(c_ / "dst/sub/a"), "old");
}

// C:\ddd...(200): 203 characters, so a name of 56 characters in it is past the limit. Each
// search notes what it leaves out; a tree copy notes which side would pass the limit.
TEST_F(NotesTest, EntriesPastThePathLimitAreNamedBySearchAndByTreeCopy) {
  const std::string dir(200, 'd');
  const std::string fits = "f" + std::string(54, 'x');
  const std::string past = "p" + std::string(55, 'x');
  MakeDirs(c_ / dir);
  WriteFile(c_ / (dir + "/" + fits), "");
  WriteFile(c_ / (dir + "/" + past), "");
  MakeDirs(c_ / "e");
  Start({"VYR_DRIVE_E=" + (c_ / "e")});
  const std::string leftOut = c_ / (dir + "/" + past);
  EXPECT_EQ(Found("C:\\" + dir + "\\*"), (std::vector<std::string>{".", "..", fits}));
  EXPECT_EQ(Found("C:\\" + dir + "\\p*"), std::vector<std::string>{});
  EXPECT_EQ(Found("C:\\" + dir + "\\f*"), std::vector<std::string>{fits});  // matches no other
  EXPECT_EQ(Notes(), std::vector<std::string>(2, "listing leaves out " + leftOut +
                                                     ": its VYR path would pass 259 characters"));

  // Into E:\ and one character more than the source's path: the source side decides for
  // `past`, the target side for `fits`.
  const std::string target = "E:\\" + std::string(201, 't');
  ASSERT_EQ(host_->HostCopy(("C:\\" + dir).c_str(), target.c_str(), 0), status::kOk);
  const std::vector<std::string> notes = Notes();
  EXPECT_EQ(std::vector<std::string>(notes.begin() + 2, notes.end()),
            (std::vector<std::string>{
                "tree copy leaves out " + (c_ / (dir + "/" + fits)) +
                    ": the VYR path of its copy would pass 259 characters",
                "tree copy leaves out " + leftOut + ": its VYR path would pass 259 characters",
            }));
}

TEST_F(NotesTest, ADirectoryThatStaysIsNamedWithTheFirstEntryItHolds) {
  MakeDirs(c_ / "d");
  ASSERT_EQ(symlink("x", (c_ / "d/link").c_str()), 0);
  ASSERT_EQ(mkfifo((c_ / "d/fifo").c_str(), 0600), 0);
  MakeDirs(c_ / "one");
  WriteFile(c_ / "one/f", "");
  MakeDirs(c_ / "empty");
  Start();
  EXPECT_EQ(host_->HostDeleteDir("C:\\d"), status::kAccessDenied);
  EXPECT_EQ(host_->HostDeleteDir("C:\\one"), status::kAccessDenied);
  EXPECT_EQ(host_->HostDeleteDir("C:\\empty"), status::kOk);
  EXPECT_EQ(Notes(), (std::vector<std::string>{
                         "directory stays: " + (c_ / "d") + " still holds " + (c_ / "d/fifo") +
                             " and 1 more",
                         "directory stays: " + (c_ / "one") + " still holds " + (c_ / "one/f"),
                     }));
}

TEST_F(NotesTest, WithoutATraceTheRunIsTheSame) {
  MakeDirs(c_ / "d");
  WriteFile(c_ / "d/shown", "");
  ASSERT_EQ(symlink("shown", (c_ / "d/link").c_str()), 0);
  std::vector<const char*> envp = {nullptr};
  const std::string drive = "VYR_DRIVE_C=" + c_.path();
  envp.insert(envp.begin(), drive.c_str());
  host_ = NewHostFromEnvironment(envp.data());
  EXPECT_EQ(Found("C:\\d\\*"), (std::vector<std::string>{".", "..", "shown"}));
  Start();
  EXPECT_EQ(Found("C:\\d\\*"), (std::vector<std::string>{".", "..", "shown"}));
}

// A directory of thousands of entries is read on several threads, a group at a time: what a
// search shows of it, and what it notes it left out, are what the caller's thread alone reads,
// entry for entry and line for line.
TEST_F(NotesTest, ALargeDirectoryShowsAndNotesWhatOneThreadReads) {
  constexpr int kEntries = 5000;
  const std::string big = c_ / "big";
  MakeDirs(big);
  for (int i = 0; i < kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    const std::string path = big + "/" + name;
    if (i % 100 == 0) {  // every 100th a directory
      MakeDirs(path);
      continue;
    }
    WriteFile(path, std::string(static_cast<std::size_t>(i % 13), 'x'));
    if (i % 7 == 0) SetXattr(path, "user.DOSATTRIB", "0x22");
    if (i % 5 == 0) SetXattr(path, "user.NOTE", "n");
    if (i % 11 == 0) {
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
  }
  // Names whose paths would pass the limit, among the others.
  for (const char first : {'f', 'g'}) {
    WriteFile(big + "/" + first + "3" + std::string(253, 'y'), "");
  }
  // A file of the listing (one without attributes) that is a FIFO when the search reads it.
  const std::string turned = big + "/f2346";

  struct Seen {
    std::string name;
    std::uint32_t attributes, size;
    PackedDate date;
    PackedTime time;
    bool operator==(const Seen&) const = default;
  };
  const auto search = [this](std::uint32_t mask) {
    std::vector<Seen> seen;
    SearchHandle h;
    FindEntry e;
    if (host_->HostFindFirst("C:\\big\\*.*", mask, &h, &e) != status::kOk) return seen;
    do {
      seen.push_back({std::string(e.name, e.nameLength), e.status.attributes, e.status.size,
                      e.status.lastWriteDate, e.status.lastWriteTime});
    } while (host_->HostFindNext(h, &e) == status::kOk);
    host_->HostFindClose(h);
    return seen;
  };
  struct Run {
    std::vector<Seen> all, files, afterFifo;
    std::vector<std::string> notes;
  };
  const auto run = [&](const std::vector<std::string>& extra) {
    Run r;
    WriteFile(t_ / "trace", "");
    Start(extra);
    r.all = search(0x37);
    r.files = search(0);
    // Behind the host's back, the directory's times put back: its listing is kept.
    struct stat file, dir;
    EXPECT_EQ(stat(turned.c_str(), &file), 0);
    EXPECT_EQ(stat(big.c_str(), &dir), 0);
    EXPECT_EQ(unlink(turned.c_str()), 0);
    EXPECT_EQ(mkfifo(turned.c_str(), 0644), 0);
    const struct timespec dirTimes[2] = {dir.st_atim, dir.st_mtim};
    EXPECT_EQ(utimensat(AT_FDCWD, big.c_str(), dirTimes, 0), 0);
    r.afterFifo = search(0x37);
    host_.reset();
    r.notes = Notes();
    EXPECT_EQ(unlink(turned.c_str()), 0);
    WriteFile(turned, std::string(static_cast<std::size_t>(file.st_size), 'x'));
    const struct timespec fileTimes[2] = {file.st_atim, file.st_mtim};
    EXPECT_EQ(utimensat(AT_FDCWD, turned.c_str(), fileTimes, 0), 0);
    EXPECT_EQ(utimensat(AT_FDCWD, big.c_str(), dirTimes, 0), 0);
    return r;
  };
  const Run threaded = run({});
  const Run serial = run({"VYR_COPY_THREADS=1"});

  // "." and ".." first.
  ASSERT_EQ(threaded.all.size(), static_cast<std::size_t>(kEntries + 2));
  int hidden = 0;
  for (int i = 0; i < kEntries; ++i) {
    const Seen& s = threaded.all[static_cast<std::size_t>(i + 2)];
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.name.substr(1), std::to_string(10000 + i).substr(1));
    if (i % 100 == 0) {
      EXPECT_EQ(s.attributes, kAttrDirectory);
      continue;
    }
    // The stored word where there is one, else read-only from the permission bits alone.
    EXPECT_EQ(s.attributes, i % 7 == 0 ? 0x22u : i % 11 == 0 ? 0x01u : 0x00u);
    EXPECT_EQ(s.size, static_cast<std::uint32_t>(i % 13));
    hidden += i % 7 == 0;
  }
  EXPECT_EQ(threaded.files.size(), static_cast<std::size_t>(kEntries - kEntries / 100 - hidden));
  EXPECT_EQ(threaded.afterFifo.size(), threaded.all.size() - 1);
  EXPECT_TRUE(threaded.all == serial.all);
  EXPECT_TRUE(threaded.files == serial.files);
  EXPECT_TRUE(threaded.afterFifo == serial.afterFifo);
  const std::string tooLong = ": its VYR path would pass 259 characters";
  const std::vector<std::string> once = {
      "listing leaves out " + big + "/f3" + std::string(253, 'y') + tooLong,
      "listing leaves out " + big + "/g3" + std::string(253, 'y') + tooLong};
  std::vector<std::string> expected;
  for (int pass = 0; pass < 3; ++pass) {
    expected.insert(expected.end(), once.begin(), once.end());
    if (pass == 2) {
      expected.insert(expected.begin() + 4,
                      "listing leaves out " + turned + ": no longer a file or a directory");
    }
  }
  EXPECT_EQ(threaded.notes, expected);
  EXPECT_EQ(serial.notes, threaded.notes);
}

TEST(NotePathTest, BytesThatAreNotUtf8AreEscaped) {
  EXPECT_TRUE(linuxhost::IsValidUtf8("Price \xE2\x82\xAC"));
  EXPECT_FALSE(linuxhost::IsValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(linuxhost::IsValidUtf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(linuxhost::IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(linuxhost::IsValidUtf8("\xE2\x82"));          // cut off
}

}  // namespace
}  // namespace vyr
