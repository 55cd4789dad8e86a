// The attribute word: its stored form, how it is read without one, read-only mirrored in the
// permission bits and enforced for everyone, the archived bit, times.
#include <fcntl.h>
#include <sys/stat.h>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

class AttribTest : public FilesTest {
 protected:
  // Gives the permission bits without the file type. A path that cannot be read gives 0, so a
  // missing file fails a comparison with an expected mode.
  mode_t Mode(const std::string& linuxPath) {
    struct stat st;
    return stat(linuxPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(AttribTest, StoredFormIsLowerCaseHexWithoutTerminator) {
  ASSERT_EQ(Put("C:\\f", ""), status::kOk);
  // A file newly made through the host carries the archived bit, 0x20, from the start.
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), "0x20");
  ASSERT_EQ(SetAttributes("C:\\f", 0x2E | kAttrDirectory), status::kOk);
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), "0x2e");  // directory bit not stored
  EXPECT_EQ(Attributes("C:\\f"), 0x2Eu);
}

struct StoredCase {
  std::string value;
  std::uint32_t word;  // for a writable file
};

// The value must start with "0x" and have digits after it; otherwise it counts as no bits at all,
// as "21" and "0x" show. The value with a zero byte is built with an explicit length, because a
// plain literal would end at that byte.
TEST_F(AttribTest, ReadingAcceptsEitherCaseAndTrailingZeroAndIgnoresJunk) {
  const StoredCase cases[] = {
      {"0x21", 0x21},     {"0x2E", 0x2E},
      {"0x2e", 0x2E},     {std::string("0x6\0", 4), 0x06},  // a trailing zero byte
      {"0x1027", 0x1027},                                   // bits outside 0x37 are kept
      {"0x10", 0x00},  // the directory bit follows from the type
      {"junk", 0x00},     {"0x", 0x00},
      {"21", 0x00},
  };
  // The file is writable by its owner, so its permission bits add no read-only bit to the words
  // read back.
  WriteFile(c_ / "f", "");
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.value);
    SetXattr(c_ / "f", "user.DOSATTRIB", c.value);
    EXPECT_EQ(Attributes("C:\\f"), c.word);
  }
}

TEST_F(AttribTest, WithoutStoredWordTypeAndOwnerWritePermissionDecide) {
  WriteFile(c_ / "rw", "");
  WriteFile(c_ / "ro", "");
  // Taking away the owner's write permission is enough to make a file without a stored word read
  // as read-only.
  chmod((c_ / "ro").c_str(), 0444);
  MakeDirs(c_ / "d");
  EXPECT_EQ(Attributes("C:\\rw"), 0u);
  EXPECT_EQ(Attributes("C:\\ro"), kAttrReadOnly);
  EXPECT_EQ(Attributes("C:\\d"), kAttrDirectory);
  EXPECT_EQ(Attributes("C:\\"), kAttrDirectory);
}

TEST_F(AttribTest, ReadOnlyFileIsMirroredInPermissionBits) {
  WriteFile(c_ / "f", "");
  // Sets a known mode whatever the process's umask. Read-only then clears all three write bits,
  // 0666 to 0444, and clearing it gives write back to the owner alone, 0444 to 0644, not to the
  // group and others as before.
  chmod((c_ / "f").c_str(), 0666);
  ASSERT_EQ(SetAttributes("C:\\f", kAttrReadOnly), status::kOk);
  EXPECT_EQ(Mode(c_ / "f"), 0444u);
  ASSERT_EQ(SetAttributes("C:\\f", 0), status::kOk);
  EXPECT_EQ(Mode(c_ / "f"), 0644u);
  // A directory's read-only bit lives in the stored word alone, and it still takes entries.
  MakeDirs(c_ / "d");
  // Taken from the disk rather than written as a number, since the mode of a new directory depends
  // on the umask.
  const mode_t before = Mode(c_ / "d");
  ASSERT_EQ(SetAttributes("C:\\d", kAttrReadOnly), status::kOk);
  EXPECT_EQ(Mode(c_ / "d"), before);
  EXPECT_EQ(Attributes("C:\\d"), kAttrReadOnly | kAttrDirectory);
  EXPECT_EQ(Put("C:\\d\\inside", "x"), status::kOk);
}

// Linux lets root write to a file whatever its permission bits, so under root these refusals have
// to come from the host's own check of the attribute.
TEST_F(AttribTest, ReadOnlyIsEnforcedEvenForRoot) {
  ASSERT_EQ(Put("C:\\f", "keep"), status::kOk);
  ASSERT_EQ(SetAttributes("C:\\f", kAttrReadOnly), status::kOk);
  FileHandle h;
  std::uint32_t taken;
  EXPECT_EQ(host().HostOpen("C:\\f", kOpenIfExists, kAccessReadWrite | kDenyNone, &h, &taken),
            status::kAccessDenied);
  EXPECT_EQ(host().HostOpen("C:\\f", kOpenIfExists, kAccessWriteOnly | kDenyNone, &h, &taken),
            status::kAccessDenied);
  EXPECT_EQ(Put("C:\\f", "replaced"), status::kAccessDenied);
  EXPECT_EQ(host().HostDelete("C:\\f"), status::kAccessDenied);
  // The refused replacement must not have emptied the file before it failed.
  EXPECT_EQ(ReadFile(c_ / "f"), "keep");
  // Reading and renaming stay allowed.
  HostStatus s;
  EXPECT_EQ(Get("C:\\f", &s), "keep");
  EXPECT_EQ(host().HostMove("C:\\f", "C:\\g"), status::kOk);
  // The attribute goes with the file to its new name.
  EXPECT_EQ(Attributes("C:\\g"), kAttrReadOnly);
}

TEST_F(AttribTest, ArchivedOnCreateAndWriteDirectoriesPlain) {
  WriteFile(c_ / "old", "");
  // A stored word without the archived bit, so that the moment the bit appears can be seen: still
  // 0x02 after the open, 0x22 after the write and close.
  SetXattr(c_ / "old", "user.DOSATTRIB", "0x2");
  FileHandle h;
  std::uint32_t taken;
  ASSERT_EQ(host().HostOpen("C:\\old", kOpenIfExists, kAccessReadWrite | kDenyNone, &h, &taken),
            status::kOk);
  EXPECT_EQ(taken, kActionExisted);
  EXPECT_EQ(Attributes("C:\\old"), 0x02u);  // opening writes nothing
  std::uint32_t n;
  ASSERT_EQ(host().HostWrite(h, "x", 1, &n), status::kOk);
  ASSERT_EQ(host().HostClose(h), status::kOk);
  EXPECT_EQ(Attributes("C:\\old"), 0x22u);

  ASSERT_EQ(host().HostCreateDir("C:\\dir"), status::kOk);
  // Unlike a new file, a new directory does not get the archived bit.
  EXPECT_EQ(Attributes("C:\\dir"), kAttrDirectory);
}

TEST_F(AttribTest, ReplacingGivesAnEmptyArchivedFileWithoutAttributes) {
  WriteFile(c_ / "f", "old content");
  SetXattr(c_ / "f", "user.DOSATTRIB", "0x6");
  SetXattr(c_ / "f", "user.OTHER", "v");
  FileHandle h;
  std::uint32_t taken;
  // The upper-case name finds the file stored as "f", and the checks below find it under that same
  // lower-case name.
  ASSERT_EQ(host().HostOpen("C:\\F", kReplaceIfExists, kAccessReadWrite | kDenyNone, &h, &taken),
            status::kOk);
  EXPECT_EQ(taken, kActionReplaced);
  ASSERT_EQ(host().HostClose(h), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "f"), "");
  // The unrelated attribute is gone, and the word that is left is a new one: 0x20 in place of the
  // old 0x6.
  EXPECT_EQ(ListXattrs(c_ / "f"), std::vector<std::string>{"user.DOSATTRIB"});
  EXPECT_EQ(Attributes("C:\\f"), kAttrArchived);
}

TEST_F(AttribTest, SetPathInfoKeepsTimesGivenBackUnchanged) {
  WriteFile(c_ / "f", "");
  // The first entry is the access time, the second the modification time. The packed form counts
  // in steps of two seconds, so it can hold neither this odd second nor the nanoseconds.
  struct timespec times[2] = {{1600000001, 123456789}, {1600000001, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "f").c_str(), times, 0), 0);
  FileStatus st;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\f", &st), status::kOk);
  // Only the attributes change; the times go back just as they were read. Setting the file's time
  // from the packed value would lose the odd second and the nanoseconds, so the exact time checked
  // below shows that an unchanged time is left alone.
  st.attributes = kAttrHidden;
  ASSERT_EQ(host().HostSetPathInfo("C:\\f", st), status::kOk);
  struct stat after;
  ASSERT_EQ(stat((c_ / "f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1600000001);
  EXPECT_EQ(after.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(Attributes("C:\\f"), kAttrHidden);

  // A different packed time is set (to two seconds), and read back as given.
  FileStatus changed = st;
  // The year since 1980 stands from bit 9 up, the month from bit 5 and the day in the low five
  // bits: 3 February 2001 is 21, 2 and 3.
  changed.lastWriteDate = static_cast<PackedDate>(((2001 - 1980) << 9) | (2 << 5) | 3);
  // Hours stand from bit 11, minutes from bit 5, and the low five bits count pairs of seconds, so
  // this is 04:05:06.
  changed.lastWriteTime = static_cast<PackedTime>((4 << 11) | (5 << 5) | 3);
  ASSERT_EQ(host().HostSetPathInfo("C:\\f", changed), status::kOk);
  FileStatus back;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\f", &back), status::kOk);
  EXPECT_EQ(back.lastWriteDate, changed.lastWriteDate);
  EXPECT_EQ(back.lastWriteTime, changed.lastWriteTime);
  // The month's four bits can hold 13, so such a date can be packed, and the host has to refuse it
  // by its value.
  changed.lastWriteDate = static_cast<PackedDate>((21 << 9) | (13 << 5) | 3);  // month 13
  EXPECT_EQ(host().HostSetPathInfo("C:\\f", changed), status::kInvalidParameter);
}

TEST_F(AttribTest, SizesAndStatusFields) {
  WriteFile(c_ / "f", std::string(5000, 'x'));
  FileStatus st;
  ASSERT_EQ(host().HostQueryPathInfo("C:\\f", &st), status::kOk);
  EXPECT_EQ(st.size, 5000u);
  // Only a lower bound is checked, since the space given to 5000 bytes is up to the file system.
  EXPECT_GE(st.allocatedSize, 4096u);
  EXPECT_NE(st.lastWriteDate, 0u);
}

}  // namespace
}  // namespace vyr::testing
