// HostCopyLater and HostCopyWait: a file handed out to the copy threads is there for every
// later call as the whole copy, what HostCopy would refuse is refused at once, attributes given
// beside the copy replace the source's, and the wait tells each end in hand-out order.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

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

// A handed-out copy takes what a search of the source's directory and a query of one of its
// attributes just read, without reading it again; a change that the host made to the source's
// drive since makes the copy read the source afresh. Each case changes the file between the
// search and the hand-out; the copy must then equal the source as it stands.
class KnownSourceTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    AddEnv("VYR_COPY_THREADS=4");
    d_ = &AddDrive('D', "").path();
    MakeDirs(*d_ + "/src");
    WriteFile(*d_ + "/src/a", "first");
    WriteFile(*d_ + "/src/z", "last");
    MakeSource();
  }
  // The source file, made anew, and no copy.
  void MakeSource() {
    const std::string file = *d_ + "/src/file";
    std::filesystem::remove(file);
    std::filesystem::remove(c_.path() + "/file");
    WriteFile(file, "the file's bytes");
    SetXattr(file, "user.DOSATTRIB", "0x20");
    SetXattr(file, "user..LONGNAME", "old long name");
    SetXattr(file, "user.NOTE", "a note");
  }
  // Searches D:\src up to the file and queries its .LONGNAME, as a mapped walk does; runs
  // `change`; hands the file out, waits and gives the copy's end.
  HostStatus SearchChangeAndCopy(const std::function<void()>& change) {
    SearchHandle h;
    FindEntry e;
    EXPECT_EQ(host().HostFindFirst("D:\\src\\*", 0x07, &h, &e), status::kOk);
    while (std::string(e.name, e.nameLength) != "file") {
      EXPECT_EQ(host().HostFindNext(h, &e), status::kOk);
    }
    std::vector<unsigned char> names(ea::kNameListOverhead + 9);
    ea::EncodeNameList(names.data(), ".LONGNAME");
    std::vector<unsigned char> value(128);
    EXPECT_EQ(host().HostQueryEas("D:\\src\\file", names.data(), value.data(),
                                  static_cast<std::uint32_t>(value.size()), nullptr),
              status::kOk);
    change();
    const HostStatus handed =
        host().HostCopyLater("D:\\src\\file", "C:\\file", kCopyReplace, nullptr);
    HostStatus end = 99;
    const HostStatus waited = host().HostCopyWait(&end, 1);
    host().HostFindClose(h);
    EXPECT_EQ(handed, status::kOk);
    EXPECT_EQ(waited, end);
    return end;
  }
  // The copy holds what the source holds now: bytes, attributes, permission bits, write time.
  void ExpectCopyEqualsSource() {
    const std::string from = *d_ + "/src/file";
    const std::string to = c_.path() + "/file";
    EXPECT_EQ(ReadFile(to), ReadFile(from));
    EXPECT_EQ(ListXattrs(to), ListXattrs(from));
    for (const std::string& key : ListXattrs(from)) {
      EXPECT_EQ(GetXattr(to, key), GetXattr(from, key)) << key;
    }
    struct stat a;
    struct stat b;
    ASSERT_EQ(stat(from.c_str(), &a), 0);
    ASSERT_EQ(stat(to.c_str(), &b), 0);
    EXPECT_EQ(a.st_mode, b.st_mode);
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
  }
  const std::string* d_ = nullptr;
};

TEST_F(KnownSourceTest, TheHostsOwnChangesSinceTheSearchAreCopied) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"its attribute word",
       [this] {
         EXPECT_EQ(SetAttributes("D:\\src\\file", kAttrHidden | kAttrReadOnly), status::kOk);
       }},
      {"the attribute queried",
       [this] {
         const auto list = OneAttribute(".LONGNAME", "the new long name");
         EXPECT_EQ(host().HostSetEas("D:\\src\\file", list.data(), false), status::kOk);
       }},
      {"its bytes, written longer",
       [this] {
         FileHandle h;
         std::uint32_t taken;
         ASSERT_EQ(host().HostOpen("D:\\src\\file", kOpenIfExists,
                                     kAccessReadWrite | kDenyNone, &h, &taken),
                   status::kOk);
         const std::string more = "written through the host, longer than it was";
         std::uint32_t written = 0;
         EXPECT_EQ(host().HostWrite(h, more.data(), static_cast<std::uint32_t>(more.size()),
                                      &written),
                   status::kOk);
         EXPECT_EQ(host().HostClose(h), status::kOk);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    MakeSource();
    EXPECT_EQ(SearchChangeAndCopy(c.change), status::kOk);
    ExpectCopyEqualsSource();
  }
}

// A query of an attribute that the search found the file without is answered from the search,
// until the host gives the file that attribute.
TEST_F(KnownSourceTest, AQueryAfterTheSearchSeesTheHostsOwnChanges) {
  SearchHandle h;
  FindEntry e;
  ASSERT_EQ(host().HostFindFirst("D:\\src\\*", 0x07, &h, &e), status::kOk);
  while (std::string(e.name, e.nameLength) != "file") {
    ASSERT_EQ(host().HostFindNext(h, &e), status::kOk);
  }
  const auto query = [&] {
    std::vector<unsigned char> names(ea::kNameListOverhead + 5);
    ea::EncodeNameList(names.data(), "LATER");
    std::vector<unsigned char> list(64);
    EXPECT_EQ(host().HostQueryEas("D:\\src\\file", names.data(), list.data(),
                                  static_cast<std::uint32_t>(list.size()), nullptr),
              status::kOk);
    std::string value;
    ea::ForEachEntry(list.data(), static_cast<std::uint32_t>(list.size()),
                     [&](const ea::EntryView& v) {
                       value.assign(reinterpret_cast<const char*>(v.value), v.valueLength);
                     });
    return value;
  };
  EXPECT_EQ(query(), "");
  const auto list = OneAttribute("LATER", "set since");
  ASSERT_EQ(host().HostSetEas("D:\\src\\file", list.data(), false), status::kOk);
  EXPECT_EQ(query(), "set since");
  host().HostFindClose(h);
}

// A FIFO put in the file's place by another process after the search is never read: the copy
// ends with 2 and leaves nothing.
TEST_F(KnownSourceTest, ANonFileInTheSourcesPlaceIsNeverRead) {
  const std::string file = *d_ + "/src/file";
  EXPECT_EQ(SearchChangeAndCopy([&] {
              ASSERT_EQ(unlink(file.c_str()), 0);
              ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            }),
            status::kFileNotFound);
  EXPECT_FALSE(Exists(c_.path() + "/file"));
}

// The search of a directory of thousands of files reads them on several threads, a group at a
// time; each copy then takes what was read of its own source, and holds what that holds.
TEST_F(KnownSourceTest, EachFileOfALargeDirectoryIsCopiedWithItsOwnAttributes) {
  constexpr int kFiles = 4500;  // more than two groups
  const std::string big = *d_ + "/big";
  MakeDirs(big);
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = big + "/f" + std::to_string(10000 + i);
    WriteFile(path, std::to_string(i));
    if (i % 3 == 0) SetXattr(path, "user.DOSATTRIB", i % 2 == 0 ? "0x20" : "0x21");
    if (i % 4 == 1) SetXattr(path, "user..LONGNAME", std::string(static_cast<std::size_t>(1 + i % 200), 'n'));
    if (i % 5 == 2) SetXattr(path, "user.NOTE" + std::to_string(i % 7), "note");
  }
  ASSERT_EQ(host().HostCreateDir("C:\\big"), status::kOk);
  SearchHandle h;
  FindEntry e;
  ASSERT_EQ(host().HostFindFirst("D:\\big\\*", 0x07, &h, &e), status::kOk);
  int handed = 0;
  do {
    const std::string name(e.name, e.nameLength);
    EXPECT_EQ(host().HostCopyLater(("D:\\big\\" + name).c_str(), ("C:\\big\\" + name).c_str(),
                                   kCopyReplace, nullptr),
              status::kOk);
    ++handed;
  } while (host().HostFindNext(h, &e) == status::kOk);
  host().HostFindClose(h);
  HostStatus end = 99;
  EXPECT_EQ(host().HostCopyWait(&end, 1), status::kOk);
  EXPECT_EQ(end, status::kOk);
  ASSERT_EQ(handed, kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "/f" + std::to_string(10000 + i);
    const std::string from = big + name;
    const std::string to = c_.path() + "/big" + name;
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(to), ReadFile(from));
    const auto keys = ListXattrs(from);
    ASSERT_EQ(ListXattrs(to), keys);
    for (const std::string& key : keys) EXPECT_EQ(GetXattr(to, key), GetXattr(from, key)) << key;
  }
}

}  // namespace
}  // namespace vyr::testing
