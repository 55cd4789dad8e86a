// HostCopyFiles: many files at once, each whole or not at all, with the word and attribute
// changes its request asks for; a failing request stops none of the others.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/ea_list.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// An attribute list setting `name` to `value` (an empty value leaves it out of the copy).
std::vector<unsigned char> OneAttribute(const std::string& name, const std::string& value) {
  std::vector<unsigned char> list(ea::SingleListSize(static_cast<std::uint32_t>(name.size()),
                                                     static_cast<std::uint32_t>(value.size())));
  ea::EncodeSingle(list.data(), name, 0, value.data(), static_cast<std::uint16_t>(value.size()));
  return list;
}

class CopyFilesTest : public FilesTest,
                      public ::testing::WithParamInterface<const char*> {  // copy threads
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    AddEnv(std::string("VYR_COPY_THREADS=") + GetParam());
    MakeDirs(c_ / "from/deep");
    MakeDirs(c_ / "to/deep");
    WriteFile(c_ / "from/a.txt", "alpha");
    SetXattr(c_ / "from/a.txt", "user..LONGNAME", "long");
    SetXattr(c_ / "from/a.txt", "user.NOTE", "n");
    WriteFile(c_ / "from/deep/b.txt", std::string(200000, 'b'));
    SetXattr(c_ / "from/deep/b.txt", "user.DOSATTRIB", "0x21");
    // Targets: one missing, one read-only with attributes of its own.
    WriteFile(c_ / "to/deep/b.txt", "old");
    SetXattr(c_ / "to/deep/b.txt", "user.OLD", "o");
    SetXattr(c_ / "to/deep/b.txt", "user.DOSATTRIB", "0x1");
    chmod((c_ / "to/deep/b.txt").c_str(), 0444);
  }
};

TEST_P(CopyFilesTest, CopiesEachFileWithTheWordAndAttributesAsked) {
  const std::vector<unsigned char> dropLongName = OneAttribute(".LONGNAME", "");
  const std::vector<unsigned char> addTag = OneAttribute("TAG", "t");
  std::vector<FileCopyRequest> requests(4);
  requests[0] = {"C:\\from\\a.txt", "C:\\to\\A.txt", 0x23, dropLongName.data(), 99};
  requests[1] = {"C:\\from\\deep\\b.txt", "C:\\TO\\DEEP\\B.TXT", kSourceAttributes, addTag.data()};
  requests[2] = {"C:\\from\\missing", "C:\\to\\m", kSourceAttributes, nullptr};
  requests[3] = {"C:\\from\\a.txt", "C:\\nowhere\\a.txt", kSourceAttributes, nullptr};
  EXPECT_EQ(host().HostCopyFiles(requests.data(), 4, kCopyReplace), status::kFileNotFound);
  EXPECT_EQ(requests[0].status, status::kOk);
  EXPECT_EQ(requests[1].status, status::kOk);
  EXPECT_EQ(requests[2].status, status::kFileNotFound);
  EXPECT_EQ(requests[3].status, status::kPathNotFound);

  EXPECT_EQ(ReadFile(c_ / "to/A.txt"), "alpha");
  EXPECT_EQ(Attributes("C:\\to\\A.txt"), 0x23u);
  EXPECT_EQ(ListXattrs(c_ / "to/A.txt"), (std::vector<std::string>{"user.DOSATTRIB", "user.NOTE"}));
  // The replaced file keeps its Linux name and takes exactly its source's attributes and the
  // one asked for; its own are gone.
  EXPECT_EQ(ReadFile(c_ / "to/deep/b.txt"), std::string(200000, 'b'));
  EXPECT_EQ(Attributes("C:\\to\\deep\\b.txt"), 0x21u);
  EXPECT_EQ(ListXattrs(c_ / "to/deep/b.txt"),
            (std::vector<std::string>{"user.DOSATTRIB", "user.TAG"}));
  struct stat st;
  ASSERT_EQ(stat((c_ / "to/deep/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only mirrored
  // Nothing is left beside the targets, and the host's listings saw every change.
  EXPECT_EQ(ListTree(c_ / "to"), (std::vector<std::string>{"A.txt", "deep/", "deep/b.txt"}));
  EXPECT_EQ(Find("C:\\to\\*", 0x37), (std::vector<std::string>{".", "..", "A.txt", "deep"}));
  FileStatus info;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\to\\deep\\b.txt", &info), status::kOk);
  EXPECT_EQ(info.size, 200000u);
}

TEST_P(CopyFilesTest, RefusesWhatHostCopyRefusesAndChangesNothingThen) {
  const std::vector<unsigned char> ownWord = OneAttribute("DOSATTRIB", "0x0");
  const std::vector<std::string> before = ListTree(c_.path());
  std::vector<FileCopyRequest> requests(5);
  requests[0] = {"C:\\from\\deep\\b.txt", "C:\\to\\deep\\b.txt", kSourceAttributes, nullptr};
  requests[1] = {"C:\\from\\a.txt", "C:\\to\\deep", kSourceAttributes, nullptr};
  requests[2] = {"C:\\from\\deep", "C:\\to\\x", kSourceAttributes, nullptr};
  requests[3] = {"C:\\from\\a.txt", "C:\\FROM\\A.TXT", kSourceAttributes, nullptr};
  requests[4] = {"C:\\from\\a.txt", "C:\\to\\n.txt", kSourceAttributes, ownWord.data()};
  EXPECT_EQ(host().HostCopyFiles(requests.data(), 5, 0), status::kAccessDenied);
  EXPECT_EQ(requests[0].status, status::kAccessDenied);  // no kCopyReplace
  EXPECT_EQ(requests[1].status, status::kAccessDenied);  // a directory stands there
  EXPECT_EQ(requests[2].status, status::kAccessDenied);  // files only
  EXPECT_EQ(requests[3].status, status::kAccessDenied);  // onto itself
  EXPECT_EQ(requests[4].status, status::kInvalidEaName);
  EXPECT_EQ(ListTree(c_.path()), before);
  EXPECT_EQ(ReadFile(c_ / "to/deep/b.txt"), "old");
  EXPECT_EQ(host().HostCopyFiles(nullptr, 0, 0), status::kOk);
}

// The Linux names of files this process holds open that no longer have a name below `top`.
std::vector<std::string> HeldWithoutName(const std::string& top) {
  std::vector<std::string> held;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = readlink(fd.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind(top, 0) == 0 && link.ends_with(" (deleted)"))
      held.push_back(link);
  }
  return held;
}

TEST_P(CopyFilesTest, AReplacedFileIsLetGoBeforeTheNextWriteAndItsOtherNamesKeepIt) {
  // Three targets to replace: one with a second name, two with none.
  WriteFile(c_ / "to/one.txt", "one");
  WriteFile(c_ / "to/two.txt", "two");
  ASSERT_EQ(link((c_ / "to/deep/b.txt").c_str(), (c_ / "to/kept.txt").c_str()), 0);
  std::vector<FileCopyRequest> requests(3);
  requests[0] = {"C:\\from\\a.txt", "C:\\to\\one.txt", kSourceAttributes, nullptr};
  requests[1] = {"C:\\from\\a.txt", "C:\\to\\two.txt", kSourceAttributes, nullptr};
  requests[2] = {"C:\\from\\deep\\b.txt", "C:\\to\\deep\\b.txt", kSourceAttributes, nullptr};
  ASSERT_EQ(host().HostCopyFiles(requests.data(), 3, kCopyReplace), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "to/one.txt"), "alpha");
  EXPECT_EQ(ReadFile(c_ / "to/two.txt"), "alpha");
  EXPECT_EQ(ReadFile(c_ / "to/deep/b.txt"), std::string(200000, 'b'));
  // The other name of a replaced file still holds its bytes, unchanged.
  EXPECT_EQ(ReadFile(c_ / "to/kept.txt"), "old");
  // Once the host writes again, no replaced file is held open any more: their frees come
  // before anything that could take their blocks.
  ASSERT_EQ(Put("C:\\to\\new.txt", "n"), status::kOk);
  EXPECT_EQ(HeldWithoutName(c_.path()), std::vector<std::string>{});
  EXPECT_EQ(ListTree(c_ / "to"), (std::vector<std::string>{"deep/", "deep/b.txt", "kept.txt",
                                                           "new.txt", "one.txt", "two.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Threads, CopyFilesTest, ::testing::Values("1", "4"));

}  // namespace
}  // namespace vyr::testing
