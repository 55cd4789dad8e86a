/*
 * Checks that CreateFileWhole gives a file its final name only once the content is complete: it
 * writes under a temporary name, then moves the file into place. The fixture's Create sends the
 * call through the real host or through a FaultHost around it, while the results are read straight
 * from the drive. The tests take an existing final file, a leftover temporary one, a failure at
 * each kind of step, and a process that ends before each change in turn.
 */
#include "store/new_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fsutil/fsutil.h"
#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::Exists;
using testing::ListTree;
using testing::MakeDirs;
using testing::MakeHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kPath[] = "C:\\D\\FILE.$$$";
constexpr char kTemporary[] = "C:\\D\\FILE.$$T";
const std::string kBytes = "complete content\r\n";

class CreateFileWholeTest : public ::testing::Test {
 protected:
  TempDir drive;
  // Declared after drive, whose path the initializer reads.
  std::unique_ptr<linuxhost::LinuxHost> host = MakeHost({"VYR_DRIVE_C=" + drive.path()});

  void SetUp() override { MakeDirs(drive / "D"); }
  std::uint32_t Create(Host& through) {
    return CreateFileWhole(through, kPath, kTemporary, kBytes.data(),
                           static_cast<std::uint32_t>(kBytes.size()));
  }
  std::uint32_t Attributes(const char* path) {
    std::uint32_t word = 0;
    EXPECT_EQ(QueryAttributes(*host, path, &word), 1u) << path;
    return word;
  }
};

TEST_F(CreateFileWholeTest, CreatesTheWholeFileReadOnlyAndLeavesNoTemporary) {
  EXPECT_EQ(Create(*host), 1u);
  EXPECT_EQ(ReadFile(drive / "D/FILE.$$$"), kBytes);
  EXPECT_EQ(Attributes(kPath) & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(ListTree(drive / "D"), (std::vector<std::string>{"FILE.$$$"}));
}

TEST_F(CreateFileWholeTest, NeverTouchesAnExistingFile) {
  // An empty file counts as existing too, and the other two contents are shorter and longer than
  // the new one, so a partial overwrite would show.
  for (const std::string& content : {std::string(), std::string("x"), std::string(700, 'y')}) {
    WriteFile(drive / "D/FILE.$$$", content);
    host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
    const std::uint32_t before = Attributes(kPath);
    FaultHost faults(*host);
    EXPECT_EQ(Create(faults), 0u);
    // No change at all means that the final name is checked before the temporary file is touched.
    EXPECT_EQ(faults.changeCalls(), 0u);
    EXPECT_EQ(ReadFile(drive / "D/FILE.$$$"), content);
    EXPECT_EQ(Attributes(kPath), before);
  }
}

TEST_F(CreateFileWholeTest, ReplacesATemporaryFileLeftByACrash) {
  // The first four bytes of the content, as an interrupted write would leave them.
  WriteFile(drive / "D/FILE.$$T", "comp");
  FileStatus status;
  ASSERT_EQ(host->HostQueryPathInfo(kTemporary, &status), 0u);
  // With these attributes set, the leftover has to lose its protection before it can be replaced.
  status.attributes = kAttrReadOnly | kAttrHidden | kAttrSystem;
  ASSERT_EQ(host->HostSetPathInfo(kTemporary, status), 0u);

  EXPECT_EQ(Create(*host), 1u);
  EXPECT_EQ(ReadFile(drive / "D/FILE.$$$"), kBytes);
  EXPECT_FALSE(Exists(drive / "D/FILE.$$T"));
}

TEST_F(CreateFileWholeTest, AFailedStepLeavesNoFileUnderEitherName) {
  struct Case {
    const char* name;
    void (*arrange)(FaultHost&);
  };
  // The short write stops after 5 of the 18 bytes. The refused move comes when the temporary file
  // is already complete, and that file must be deleted all the same.
  const std::vector<Case> cases = {
      {"open refused",
       [](FaultHost& f) { f.FailOperation(Operation::kHostOpen, status::kAccessDenied); }},
      {"short write", [](FaultHost& f) { f.ShortWritesAfter(5); }},
      {"write error",
       [](FaultHost& f) { f.FailOperation(Operation::kHostWrite, status::kIoError); }},
      {"move refused",
       [](FaultHost& f) { f.FailOperation(Operation::kHostMove, status::kAccessDenied); }},
  };
  for (const Case& c : cases) {
    FaultHost faults(*host);
    c.arrange(faults);
    EXPECT_EQ(Create(faults), 0u) << c.name;
    EXPECT_EQ(ListTree(drive / "D"), std::vector<std::string>{}) << c.name;
    // The next run tries again and succeeds.
    EXPECT_EQ(Create(*host), 1u) << c.name;
    EXPECT_EQ(ReadFile(drive / "D/FILE.$$$"), kBytes) << c.name;
    // The successful retry left a read-only file. It has to go, since the next case would
    // otherwise fail on the existing name and never reach its fault.
    ASSERT_EQ(DeleteFileForced(*host, kPath), 1u);
  }
}

TEST_F(CreateFileWholeTest, ATemporaryNameThatCannotBeClearedStopsTheCreation) {
  // A directory cannot be deleted as a file, so the temporary name stays occupied.
  MakeDirs(drive / "D/FILE.$$T");
  EXPECT_EQ(Create(*host), 0u);
  EXPECT_FALSE(Exists(drive / "D/FILE.$$$"));
}

TEST_F(CreateFileWholeTest, ACrashAtAnyChangeLeavesTheFileWholeOrAbsent) {
  // A run without faults tells how many changes there are, and with that how many crash points to
  // try.
  FaultHost counting(*host);
  ASSERT_EQ(Create(counting), 1u);
  const std::uint64_t changes = counting.changeCalls();
  ASSERT_GT(changes, 2u);
  for (std::uint64_t n = 1; n <= changes; ++n) {
    host = MakeHost({"VYR_DRIVE_C=" + drive.path()});
    // Removes the file that the run before completed, because Create does nothing while it exists.
    ASSERT_EQ(DeleteFileForced(*host, kPath), 1u);
    // The block runs in a child process whose changes stay on the shared drive. If no crash
    // happens, _Exit(0) gives the wrong exit code and the check fails.
    EXPECT_EXIT(
        {
          FaultHost crashing(*host);
          crashing.CrashBeforeChange(n);
          Create(crashing);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(FaultHost::kCrashExitCode), "")
        << n;
    if (Exists(drive / "D/FILE.$$$")) {
      EXPECT_EQ(ReadFile(drive / "D/FILE.$$$"), kBytes) << n;
    }
    // Whatever the crash left, the next run ends with the whole file and no temporary one.
    auto fresh = MakeHost({"VYR_DRIVE_C=" + drive.path()});
    // The result is not checked: Create gives 0 when the crash came after the move and the file is
    // already there.
    Create(*fresh);
    EXPECT_EQ(ReadFile(drive / "D/FILE.$$$"), kBytes) << n;
    EXPECT_FALSE(Exists(drive / "D/FILE.$$T")) << n;
  }
}

}  // namespace
}  // namespace vyr
