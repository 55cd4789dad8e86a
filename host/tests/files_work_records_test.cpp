// What hosts leave under working names: the records of where they make working entries, and the
// first change of the next host, which removes what ended hosts left and nothing of a live one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/linux/durability/work_names.h"
#include "host/linux/durability/work_records.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// A process with a record on drive root `root` and working entries in its directory `sub`: a
// file, and a tree whose directory has no write permission left. It tells `ready` when they
// stand, then ends at once without its clean end (as a killed process does), or, when
// `untilClosed` is given, lives until the other end of that pipe, `writeEnd`, is closed and
// then ends cleanly.
pid_t LeaveWorkingEntries(const std::string& root, int ready, int untilClosed, int writeEnd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(writeEnd);
  linuxhost::HostNotes notes;
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  linuxhost::WorkRecord record(rootFd, notes);
  linuxhost::OpenDir sub;
  sub.dirNames = {"sub"};
  record.Enter(sub);
  const std::string file = root + "/sub/" + linuxhost::WorkName("files");
  const std::string tree = root + "/sub/" + linuxhost::WorkName("copy");
  bool made = close(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)) == 0 &&
              mkdir(tree.c_str(), 0700) == 0 && mkdir((tree + "/inner").c_str(), 0700) == 0 &&
              close(open((tree + "/inner/f").c_str(), O_WRONLY | O_CREAT, 0400)) == 0 &&
              chmod((tree + "/inner").c_str(), 0500) == 0;
  if (write(ready, made ? "+" : "-", 1) != 1) _exit(2);
  if (untilClosed < 0) _exit(0);
  char c;
  while (read(untilClosed, &c, 1) > 0) {
  }
  record.End();
  _exit(0);
}

// The entries below the drive that the process `pid` made under working names: its working
// entries and its record.
std::vector<std::string> WorkingOf(const std::vector<std::string>& tree, pid_t pid) {
  std::vector<std::string> found;
  const std::string id = std::to_string(pid) + ".";
  for (const std::string& p : tree)
    if (p.find("\x01vyr-") != std::string::npos &&
        (p.find("." + id) != std::string::npos || p.find("/" + id) != std::string::npos))
      found.push_back(p);
  return found;
}

class WorkRecordsTest : public FilesTest {};

TEST_F(WorkRecordsTest, TheFirstChangeRemovesWhatEndedHostsLeftAndNothingOfALiveOne) {
  MakeDirs(c_ / "sub");
  int ready[2];
  int hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t ended = LeaveWorkingEntries(c_.path(), ready[1], -1, hold[1]);
  const pid_t live = LeaveWorkingEntries(c_.path(), ready[1], hold[0], hold[1]);
  close(hold[0]);
  char told[2] = {};
  ASSERT_EQ(read(ready[0], &told[0], 1), 1);
  ASSERT_EQ(read(ready[0], &told[1], 1), 1);
  ASSERT_EQ(std::string(told, 2), "++");
  int status = 0;
  ASSERT_EQ(waitpid(ended, &status, 0), ended);
  // Each left its record (the ended one's lock went with it), a file and a tree of three.
  ASSERT_EQ(WorkingOf(ListTree(c_.path()), ended).size(), 5u);
  ASSERT_EQ(WorkingOf(ListTree(c_.path()), live).size(), 5u);

  // A host that only reads removes nothing.
  FileStatus st;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\sub", &st), status::kOk);
  EXPECT_EQ(WorkingOf(ListTree(c_.path()), ended).size(), 5u);
  // Its first change does: all that the ended host left, and nothing of the live one's.
  ASSERT_EQ(host().HostCreateDir("C:\\NEW"), status::kOk);
  EXPECT_EQ(WorkingOf(ListTree(c_.path()), ended), std::vector<std::string>{});
  EXPECT_EQ(WorkingOf(ListTree(c_.path()), live).size(), 5u);
  EXPECT_EQ(host().HostDeleteDir("C:\\NEW"), status::kOk);

  // The live one ends cleanly: its record goes, its entries were its own to remove.
  close(hold[1]);
  ASSERT_EQ(waitpid(live, &status, 0), live);
  std::vector<std::string> left = WorkingOf(ListTree(c_.path()), live);
  EXPECT_EQ(left.size(), 4u);
  EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                           [](const std::string& p) { return p.starts_with("\x01vyr-work/"); }));
  // When the last host ends, the record directory goes with its record.
  ResetHost();
  const std::vector<std::string> after = ListTree(c_.path());
  EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                           [](const std::string& p) { return p.starts_with("\x01vyr-work"); }));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace vyr::testing
