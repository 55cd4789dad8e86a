// A second mapped copy beside a first one's (HostSetLinkBase): its unchanged files are hard
// links of the first copy's, under the names the copy engine gives them (8.3 forms, numbered
// ones, recorded long names given back) and with the long names it records, in both directions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/copy_engine.h"
#include "copy/tests/copy_fixture.h"
#include "tests/support/change_times.h"

namespace vyr {
namespace {

using testing::ListTree;
using testing::MakeDirs;
using testing::ReadFile;
using testing::WaitForLaterChangeTimes;
using testing::WriteFile;

class LinkedMappedCopyTest : public copytest::CopyTest {
 protected:
  // More than one copy thread, so that the walk hands its files out with their long names.
  LinkedMappedCopyTest() : CopyTest({"VYR_COPY_THREADS=4"}) {}

  static bool SameFile(const std::string& a, const std::string& b) {
    struct stat x;
    struct stat y;
    return lstat(a.c_str(), &x) == 0 && lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
  }
  static std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const std::string& entry : ListTree(root)) {
      if (entry.back() != '/') files.push_back(root + "/" + entry);
    }
    return files;
  }
};

TEST_F(LinkedMappedCopyTest, UnchangedFilesAreLinkedLongToShortAndBack) {
  MakeDirs(OnC("Desk/Project Alpha"));
  MakeDirs(OnC("Desk/DATA"));
  WriteFile(OnC("Desk/Annual Report 1.doc"), "one");
  WriteFile(OnC("Desk/Annual Report 2.doc"), "two");
  WriteFile(OnC("Desk/DATA/NOTES.TXT"), "notes");
  WriteFile(OnC("Desk/Project Alpha/a plan.txt"), "plan");
  WriteFile(OnC("Desk/Changed Later.txt"), "before");
  SetAttributes("C:\\Desk\\DATA\\NOTES.TXT", kAttrReadOnly);
  MakeDirs(OnD("OLD"));
  MakeDirs(OnD("NEW"));
  MakeDirs(OnC("OLD"));
  MakeDirs(OnC("NEW"));

  struct Direction {
    const char* source;
    std::string sourceTree;  // Linux paths of the source and the copies
    const char* earlierParent;
    const char* newParent;
    const char* name;
    std::string earlierCopy;
    std::string newCopy;
    std::string changed;  // the source file changed between the two copies, and its copy's name
    const char* changedCopy;
  };
  const Direction directions[] = {
      {"C:\\Desk", OnC("Desk"), "D:\\OLD", "D:\\NEW", "DESKTOP", OnD("OLD/DESKTOP"),
       OnD("NEW/DESKTOP"), OnC("Desk/Changed Later.txt"), "Changed_.txt"},
      // Back from the first copy: the long names recorded there name the files again.
      {"D:\\OLD\\DESKTOP", OnD("OLD/DESKTOP"), "C:\\OLD", "C:\\NEW", "Back", OnC("OLD/Back"),
       OnC("NEW/Back"), OnD("OLD/DESKTOP/Changed_.txt"), "Changed Later.txt"},
  };
  for (const Direction& d : directions) {
    // The sources are older than the earlier copy; one changes after it.
    WaitForLaterChangeTimes(OnC("probe"), FilesBelow(d.sourceTree));
    ASSERT_EQ(CopyEntry(*host, d.source, d.earlierParent, d.name, nullptr, 1), 1u) << d.source;
    WriteFile(d.changed, "changed after");

    ASSERT_EQ(host->HostSetLinkBase(d.newParent, d.earlierParent), status::kOk);
    ASSERT_EQ(CopyEntry(*host, d.source, d.newParent, d.name, nullptr, 1), 1u) << d.source;
    ASSERT_EQ(host->HostSetLinkBase(nullptr, nullptr), status::kOk);

    EXPECT_EQ(ListTree(d.newCopy), ListTree(d.earlierCopy)) << d.source;
    EXPECT_EQ(ReadFile(d.newCopy + "/" + d.changedCopy), "changed after") << d.source;
    for (const std::string& copy : FilesBelow(d.newCopy)) {
      const std::string earlier = d.earlierCopy + copy.substr(d.newCopy.size());
      const bool changed = copy == d.newCopy + "/" + d.changedCopy;
      EXPECT_EQ(SameFile(copy, earlier), !changed) << copy;
      EXPECT_EQ(RecordedLongName(copy), RecordedLongName(earlier)) << copy;
    }
    // The second copy of each direction goes before the next: its source is the first copy.
    std::filesystem::remove_all(d.newCopy);
  }
  EXPECT_EQ(RecordedLongName(OnD("OLD/DESKTOP/Project_/a_plan.txt")), "a plan.txt");
}

}  // namespace
}  // namespace vyr
