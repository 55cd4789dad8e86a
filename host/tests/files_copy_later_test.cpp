// HostCopyLater and HostCopyWait: a file handed out to the copy threads is there for every
// later call as the whole copy, what HostCopy would refuse is refused at once, attributes given
// beside the copy replace the source's, and the wait tells each end in hand-out order.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/ea_list.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// One attribute as a list HostSetEas takes.
std::vector<unsigned char> OneAttribute(const std::string& name, const std::string& value) {
  std::vector<unsigned char> list(ea::SingleListSize(static_cast<std::uint32_t>(name.size()),
                                                     static_cast<std::uint16_t>(value.size())));
  ea::EncodeSingle(list.data(), name, 0, reinterpret_cast<const unsigned char*>(value.data()),
                   static_cast<std::uint16_t>(value.size()));
  return list;
}

class CopyLaterTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    AddEnv("VYR_COPY_THREADS=4");
    MakeDirs(c_ / "src");
    MakeDirs(c_ / "dst");
    for (int i = 0; i < 200; ++i) {
      WriteFile(c_ / ("src/f" + std::to_string(i)),
                std::string(static_cast<std::size_t>(1000 + i), char('a' + i % 26)));
    }
    SetXattr(c_ / "src/f1", "user.DOSATTRIB", "0x23");
    chmod((c_ / "src/f1").c_str(), 0444);
    SetXattr(c_ / "src/f2", "user..LONGNAME", "source's own");
    SetXattr(c_ / "src/f2", "user.NOTE", "kept");
  }
  HostStatus Later(int i, const void* eas = nullptr) {
    const std::string from = "C:\\src\\f" + std::to_string(i);
    const std::string to = "C:\\dst\\f" + std::to_string(i);
    return host().HostCopyLater(from.c_str(), to.c_str(), kCopyReplace | kCopyFailIfEasLost, eas);
  }
};

TEST_F(CopyLaterTest, AHandedOutFileIsWholeForEveryLaterCall) {
  const auto record = OneAttribute(".LONGNAME", "given beside");
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Later(i, i == 2 ? record.data() : nullptr), 0) << i;
  // Before the wait: the entry's status, a search, an open and its bytes, its attributes.
  FileStatus st;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\dst\\f199", &st), status::kOk);
  EXPECT_EQ(st.size, 1199u);
  EXPECT_EQ(Attributes("C:\\dst\\f1"), 0x23u);
  EXPECT_EQ(Find("C:\\dst\\*", 0x07).size(), 200u);
  HostStatus s;
  EXPECT_EQ(Get("C:\\dst\\f150", &s), std::string(1150, char('a' + 150 % 26)));
  EXPECT_EQ(host().HostCreateDir("C:\\dst\\f7"), status::kAccessDenied);

  std::vector<HostStatus> ends(200, 99);
  EXPECT_EQ(host().HostCopyWait(ends.data(), 200), status::kOk);
  EXPECT_EQ(ends, std::vector<HostStatus>(200, status::kOk));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(ReadFile(c_ / ("dst/f" + std::to_string(i))),
              ReadFile(c_ / ("src/f" + std::to_string(i))));
  }
  EXPECT_EQ(GetXattr(c_ / "dst/f2", "user..LONGNAME"), "given beside");
  EXPECT_EQ(GetXattr(c_ / "dst/f2", "user.NOTE"), "kept");
  struct stat info;
  ASSERT_EQ(stat((c_ / "dst/f1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  // Nothing is left to wait for.
  EXPECT_EQ(host().HostCopyWait(nullptr, 0), status::kOk);
}

TEST_F(CopyLaterTest, WhatACopyWouldRefuseIsRefusedAtOnce) {
  AddDrive('S', "shortnames");
  const TempDir& n = AddDrive('N', "noeas");
  MakeDirs(c_ / "dst/f3");
  EXPECT_EQ(host().HostCopyLater("C:\\src\\f0", "S:\\long name here", kCopyReplace, nullptr),
            status::kNameTooLong);
  EXPECT_EQ(host().HostCopyLater("C:\\src\\missing", "C:\\dst\\x", kCopyReplace, nullptr),
            status::kFileNotFound);
  EXPECT_EQ(Later(3), status::kAccessDenied);  // a directory stands there
  // Attributes a `noeas` drive cannot keep: refused now, and nothing stands under the name.
  EXPECT_EQ(
      host().HostCopyLater("C:\\src\\f2", "N:\\f2", kCopyReplace | kCopyFailIfEasLost, nullptr),
      status::kEasNotSupported);
  EXPECT_EQ(ListTree(n.path()), std::vector<std::string>{});
  EXPECT_EQ(host().HostCopyWait(nullptr, 0), status::kOk);
}

}  // namespace
}  // namespace vyr::testing
