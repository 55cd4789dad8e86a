// Extended attributes: Linux user.NAME, list sizes, named queries, the host's own word,
// removal by empty value, drives that keep none.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/ea_list.h"
#include "host/linux/paths/entry_ref.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

class EasTest : public FilesTest {
 protected:
  // A list of one attribute.
  static std::vector<unsigned char> One(const std::string& name, const std::string& value) {
    std::vector<unsigned char> list(ea::SingleListSize(static_cast<std::uint32_t>(name.size()),
                                                       static_cast<std::uint32_t>(value.size())));
    ea::EncodeSingle(list.data(), name, 0, value.data(), static_cast<std::uint16_t>(value.size()));
    return list;
  }
  // Queries one named attribute: its value, status in *s.
  std::string QueryOne(const std::string& path, const std::string& name, HostStatus* s,
                       std::uint32_t capacity = 1024, std::uint32_t* needed = nullptr) {
    std::vector<unsigned char> names(ea::kNameListOverhead + name.size());
    ea::EncodeNameList(names.data(), name);
    std::vector<unsigned char> list(capacity);
    *s = host().HostQueryEas(path.c_str(), names.data(), list.data(), capacity, needed);
    if (*s != status::kOk) return {};
    std::string value;
    ea::ForEachEntry(list.data(), list.size(), [&](const ea::EntryView& e) {
      EXPECT_EQ(e.name, name);
      EXPECT_EQ(e.flags, 0);
      value.assign(reinterpret_cast<const char*>(e.value), e.valueLength);
    });
    return value;
  }
};

TEST_F(EasTest, SetIsLinuxUserAttributeBytesUnchanged) {
  WriteFile(c_ / "f", "");
  const std::string value(
      "\xFD\xFF\x03\x00"
      "abc",
      7);
  ASSERT_EQ(host().HostSetEas("C:\\f", One(".LONGNAME", value).data(), false), status::kOk);
  EXPECT_EQ(GetXattr(c_ / "f", "user..LONGNAME"), value);
  HostStatus s;
  EXPECT_EQ(QueryOne("C:\\f", ".LONGNAME", &s), value);
  EXPECT_EQ(s, status::kOk);
  EXPECT_EQ(Attributes("C:\\f"), 0u);  // no other bit changes
}

TEST_F(EasTest, QueryAllListsUserAttributesInByteOrderWithoutTheWord) {
  WriteFile(c_ / "f", "");
  SetXattr(c_ / "f", "user.b", "2");
  SetXattr(c_ / "f", "user.B", "1");
  SetXattr(c_ / "f", "user.a", "");
  SetXattr(c_ / "f", "user.DOSATTRIB", "0x21");
  SetXattr(c_ / "f", "user.dosattrib", "x");
  std::uint32_t needed = 0;
  unsigned char list[256];
  ASSERT_EQ(host().HostQueryEas("C:\\f", nullptr, list, sizeof list, &needed), status::kOk);
  std::vector<std::pair<std::string, std::string>> got;
  ASSERT_TRUE(ea::ForEachEntry(list, sizeof list, [&](const ea::EntryView& e) {
    got.emplace_back(std::string(e.name),
                     std::string(reinterpret_cast<const char*>(e.value), e.valueLength));
  }));
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, std::string>>{{"B", "1"}, {"a", ""}, {"b", "2"}}));
  EXPECT_EQ(needed, 4u + (9 + 1 + 1) + (9 + 1 + 0) + (9 + 1 + 1));

  // The list is taken back unchanged by a set on another entry.
  WriteFile(c_ / "g", "");
  ASSERT_EQ(host().HostSetEas("C:\\g", list, false), status::kOk);
  EXPECT_EQ(ListXattrs(c_ / "g"), (std::vector<std::string>{"user.B", "user.b"}));
}

TEST_F(EasTest, ListSizes) {
  WriteFile(c_ / "empty", "");
  unsigned char list[64];
  std::uint32_t needed = 0;
  // 13 bytes hold an empty list.
  ASSERT_EQ(host().HostQueryEas("C:\\empty", nullptr, list, 13, &needed), status::kOk);
  EXPECT_EQ(le::Get32(list), 4u);
  // One attribute of L and V bytes takes L + V + 13.
  WriteFile(c_ / "one", "");
  SetXattr(c_ / "one", "user.NAME", "12345");
  EXPECT_EQ(host().HostQueryEas("C:\\one", nullptr, list, 4 + 5 + 13 - 1, &needed),
            status::kBufferOverflow);
  EXPECT_EQ(needed, 4u + 5 + 13);
  ASSERT_EQ(host().HostQueryEas("C:\\one", nullptr, list, needed, &needed), status::kOk);
  EXPECT_EQ(le::Get32(list), 22u);
  // A named query the entry lacks: the name, an empty value, L + 13 bytes.
  HostStatus s;
  EXPECT_EQ(QueryOne("C:\\one", "ABSENT", &s, 6 + 13, &needed), "");
  EXPECT_EQ(s, status::kOk);
  EXPECT_EQ(QueryOne("C:\\one", "NAME", &s, 4 + 13, &needed), "");
  EXPECT_EQ(s, status::kBufferOverflow);
  EXPECT_EQ(needed, 22u);
}

// A named value is read whole whatever its size, around the size of the first read's buffer
// and past it (a Linux file system here may hold no more than about 4000 bytes).
TEST_F(EasTest, NamedQueryGivesValuesOfEverySizeWhole) {
  WriteFile(c_ / "f", "");
  for (const std::size_t size : {1u, 266u, 511u, 512u, 513u, 1024u, 3900u}) {
    SCOPED_TRACE(size);
    std::string value(size, '\0');
    for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>('a' + i % 26);
    value.back() = static_cast<char>(size % 251);
    SetXattr(c_ / "f", "user.V", value);
    HostStatus s;
    std::uint32_t needed = 0;
    const std::uint32_t room = ea::SingleListSize(1, static_cast<std::uint32_t>(size));
    EXPECT_EQ(QueryOne("C:\\f", "V", &s, room, &needed), value);
    EXPECT_EQ(s, status::kOk);
    EXPECT_EQ(needed, room);
    // One byte short: the size needed, nothing else.
    QueryOne("C:\\f", "V", &s, room - 1, &needed);
    EXPECT_EQ(s, status::kBufferOverflow);
    EXPECT_EQ(needed, room);
  }
}

// A file that the host itself made in this run, then linked from outside the drive between
// two calls: an attribute change goes to a file of the drive's own, and the outside link keeps
// its bytes, attributes and mode, however fresh the host knows the file to be.
TEST_F(EasTest, AFileTheHostMadeThenLinkedFromOutsideIsNeverChangedThroughTheLink) {
  const std::string longName(
      "\xFD\xFF\x04\x00"
      "Long",
      8);
  struct Case {
    const char* name;
    bool byCopy;         // made by HostCopy, else written through HostOpen
    bool attributeWord;  // changed by HostSetPathInfo, else by HostSetEas
  };
  for (const Case& c :
       {Case{"copied", true, false}, Case{"written", false, false}, Case{"worded", true, true}}) {
    SCOPED_TRACE(c.name);
    WriteFile(c_ / "source", "data");
    const std::string path = std::string("C:\\") + c.name;
    if (c.byCopy) {
      ASSERT_EQ(host().HostCopy("C:\\source", path.c_str(), kCopyReplace | kCopyFailIfEasLost),
                status::kOk);
    } else {
      ASSERT_EQ(Put(path, "data"), status::kOk);
    }
    TempDir outside;
    ASSERT_EQ(link((c_ / c.name).c_str(), (outside / "link").c_str()), 0);
    const std::vector<std::string> outsideXattrs = ListXattrs(outside / "link");
    if (c.attributeWord) {
      ASSERT_EQ(SetAttributes(path, kAttrHidden | kAttrReadOnly), status::kOk);
    } else {
      ASSERT_EQ(host().HostSetEas(path.c_str(), One(".LONGNAME", longName).data(), true),
                status::kOk);
    }
    struct stat st;
    ASSERT_EQ(stat((outside / "link").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0222, 0200u);
    EXPECT_EQ(ReadFile(outside / "link"), "data");
    EXPECT_EQ(ListXattrs(outside / "link"), outsideXattrs);
    // The drive's file took the change, with its data.
    EXPECT_EQ(ReadFile(c_ / c.name), "data");
    if (c.attributeWord) {
      EXPECT_EQ(Attributes(path), kAttrHidden | kAttrReadOnly);
    } else {
      EXPECT_EQ(GetXattr(c_ / c.name, "user..LONGNAME"), longName);
    }
  }
}

TEST_F(EasTest, EmptyValueRemovesAndTheWordIsReserved) {
  WriteFile(c_ / "f", "");
  SetXattr(c_ / "f", "user.GONE", "v");
  ASSERT_EQ(host().HostSetEas("C:\\f", One("GONE", "").data(), false), status::kOk);
  ASSERT_EQ(host().HostSetEas("C:\\f", One("NEVER", "").data(), false), status::kOk);
  EXPECT_EQ(ListXattrs(c_ / "f"), std::vector<std::string>{});
  for (const char* name : {"DOSATTRIB", "dosattrib", "DosAttrib"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(host().HostSetEas("C:\\f", One(name, "0x7").data(), false), status::kInvalidEaName);
    HostStatus s;
    QueryOne("C:\\f", name, &s);
    EXPECT_EQ(s, status::kInvalidEaName);
  }
  EXPECT_EQ(host().HostSetEas("C:\\f", One(std::string(251, 'n'), "v").data(), false),
            status::kInvalidEaName);
  EXPECT_EQ(Attributes("C:\\f"), 0u);
  // A malformed list.
  unsigned char bad[16] = {40, 0, 0, 0};
  EXPECT_EQ(host().HostSetEas("C:\\f", bad, false), status::kInvalidParameter);
}

TEST_F(EasTest, DirectoriesAndReadOnlyFilesTakeAttributes) {
  MakeDirs(c_ / "d");
  ASSERT_EQ(host().HostSetEas("C:\\d", One("K", "dir").data(), false), status::kOk);
  EXPECT_EQ(GetXattr(c_ / "d", "user.K"), "dir");
  ASSERT_EQ(Put("C:\\ro", ""), status::kOk);
  ASSERT_EQ(SetAttributes("C:\\ro", kAttrReadOnly), status::kOk);
  ASSERT_EQ(host().HostSetEas("C:\\ro", One("K", "ro").data(), false), status::kOk);
  EXPECT_EQ(GetXattr(c_ / "ro", "user.K"), "ro");
  EXPECT_EQ(Attributes("C:\\ro"), kAttrReadOnly);
}

// Attribute work on an entry by its name goes through the kernel's by-name calls where it has
// them, else through /proc: both give the same.
TEST_F(EasTest, AttributeWorkByNameIsTheSameWithOrWithoutTheKernelsByNameCalls) {
  const bool atCalls = linuxhost::EntryRef::AtCallsInUse();
  for (const bool useAtCalls : {true, false}) {
    SCOPED_TRACE(useAtCalls ? "by-name calls" : "/proc");
    linuxhost::EntryRef::UseAtCalls(useAtCalls);
    const std::string dir = useAtCalls ? "at" : "proc";
    MakeDirs(c_ / dir);
    WriteFile(c_ / (dir + "/f"), "");
    SetXattr(c_ / (dir + "/f"), "user.OLD", "old");
    const std::string f = "C:\\" + dir + "\\f";
    ASSERT_EQ(host().HostSetEas(f.c_str(), One("K", "v").data(), false), status::kOk);
    ASSERT_EQ(host().HostSetEas(f.c_str(), One("OLD", "").data(), false), status::kOk);
    EXPECT_EQ(ListXattrs(c_ / (dir + "/f")), std::vector<std::string>{"user.K"});
    HostStatus s;
    EXPECT_EQ(QueryOne(f, "K", &s), "v");
    EXPECT_EQ(s, status::kOk);
    std::uint32_t needed = 0;
    unsigned char all[64];
    EXPECT_EQ(host().HostQueryEas(f.c_str(), nullptr, all, sizeof all, &needed), status::kOk);
    EXPECT_EQ(needed, ea::SingleListSize(1, 1));
    // The word: written, mirrored in the permission bits, read back by a search.
    ASSERT_EQ(SetAttributes(f, kAttrReadOnly | kAttrHidden), status::kOk);
    EXPECT_EQ(GetXattr(c_ / (dir + "/f"), "user.DOSATTRIB"), "0x3");
    EXPECT_EQ(Attributes(f), kAttrReadOnly | kAttrHidden);
    ASSERT_EQ(host().HostSetEas(f.c_str(), One("K2", "w").data(), false), status::kOk);
    EXPECT_EQ(GetXattr(c_ / (dir + "/f"), "user.K2"), "w");
    ASSERT_EQ(SetAttributes(f, 0), status::kOk);
    EXPECT_EQ(host().HostDelete(f.c_str()), status::kOk);
  }
  linuxhost::EntryRef::UseAtCalls(atCalls);
}

TEST_F(EasTest, DrivesThatKeepNoneOrAreWriteProtected) {
  const TempDir& n = AddDrive('N', "noeas");
  const TempDir& r = AddDrive('R', "ro");
  WriteFile(n / "f", "");
  WriteFile(r / "f", "");
  unsigned char list[64];
  EXPECT_EQ(host().HostQueryEas("N:\\f", nullptr, list, sizeof list, nullptr),
            status::kEasNotSupported);
  EXPECT_EQ(host().HostSetEas("N:\\f", One("K", "v").data(), false), status::kEasNotSupported);
  EXPECT_EQ(host().HostSetEas("R:\\f", One("K", "v").data(), false), status::kWriteProtect);
  EXPECT_EQ(host().HostQueryEas("R:\\f", nullptr, list, sizeof list, nullptr), status::kOk);
  EXPECT_EQ(host().HostQueryEas("C:\\missing", nullptr, list, sizeof list, nullptr),
            status::kFileNotFound);
}

}  // namespace
}  // namespace vyr::testing
