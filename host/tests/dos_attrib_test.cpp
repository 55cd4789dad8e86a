// Samba's binary form of user.DOSATTRIB: read for the word, written back with the new word and
// every other byte kept, copied as it is; text where there was text or nothing.
#include <sys/stat.h>

#include "host/linux/attributes/dos_attrib.h"
#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

// Takes the bytes out by shifting, so the result does not depend on the byte order of the machine:
// 0x26 becomes 26 00 00 00.
std::string Le32(std::uint32_t v) {
  std::string b(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}
// The low half comes first, which continues the same byte order over eight bytes.
std::string Le64(std::uint64_t v) {
  return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32));
}

// A value in the binary form: `hex` and its terminator, padding to an even offset, the version
// twice, padding to a multiple of 4, then `fields`.
std::string Binary(const std::string& hex, std::uint16_t version, const std::string& fields) {
  // With an empty `hex` the terminator takes 1 byte, padding makes it 2, the two versions make it
  // 6 and the last padding 8, so the fields begin at offset 8. With "0x20" the steps are 5, 6, 10
  // and 12.
  std::string v = hex + '\0';
  if (v.size() % 2 != 0) v += '\0';
  // The braces make a string of these two characters; round brackets would choose the constructor
  // that takes a count and a character.
  const std::string ver{static_cast<char>(version & 0xFF), static_cast<char>(version >> 8)};
  v += ver + ver;
  while (v.size() % 4 != 0) v += '\0';
  return v + fields;
}

constexpr std::uint64_t kTime = 0x01D9A1B2C3D4E5F6;  // some NT time, kept as it is

// Version 1 has no valid_flags, so the word itself stands first among the fields.
std::string V1(std::uint32_t attrib) {
  return Binary("", 1, Le32(attrib) + Le32(7) + Le64(1234) + Le64(4096) + Le64(kTime) +
                           Le64(kTime + 1));
}
// The name at the end carries its terminator, which the reader needs: one case below cuts off just
// that byte and expects the value to be refused.
std::string V2(std::uint32_t attrib) {
  return Binary("", 2, Le32(0x1) + Le32(attrib) + Le32(7) + Le64(1234) + Le64(4096) +
                           Le64(kTime) + Le64(kTime + 1) + Le64(kTime + 2) + "NAME" + '\0');
}
// `hex` fills the string in front of the versions. Its length moves the fields, so the tests use
// it to check that their offset is computed and not fixed.
std::string V3(std::uint32_t valid, std::uint32_t attrib, const std::string& hex = "") {
  return Binary(hex, 3, Le32(valid) + Le32(attrib) + Le32(7) + Le64(1234) + Le64(4096) +
                            Le64(kTime) + Le64(kTime + 1));
}
std::string V4(std::uint32_t valid, std::uint32_t attrib) {
  return Binary("", 4, Le32(valid) + Le32(attrib) + Le64(kTime + 3) + Le64(kTime));
}
std::string V5(std::uint32_t valid, std::uint32_t attrib) {
  return Binary("", 5, Le32(valid) + Le32(attrib) + Le64(kTime));
}

// What Samba 4.17 writes for a file given hidden and system through a share.
const std::string kSamba417 =
    std::string("\x00\x00\x05\x00\x05\x00\x00\x00\x11\x00\x00\x00\x26\x00\x00\x00", 16) +
    std::string("\x5e\x8f\x3c\x21\x9b\x1f\xd9\x01", 8);

TEST(DosAttribForm, HelperBuildsWhatSambaWrites) {
  // Just the first 16 bytes are compared, up to the end of the word, because the 8 bytes of time
  // after them differ. The sample is built with explicit lengths, since it starts with zero bytes
  // that would end a plain C string.
  EXPECT_EQ(V5(0x11, 0x26).substr(0, 16), kSamba417.substr(0, 16));
  EXPECT_EQ(kSamba417.size(), 24u);
}

struct ReadCase {
  const char* what;
  std::string value;
  std::uint32_t word;  // of a writable file holding the value
};

// Adds nothing to the fixture, but gives these tests a suite name of their own.
class SambaFormTest : public FilesTest {};

TEST_F(SambaFormTest, WordIsReadFromEveryVersionAndJunkCountsAsAbsent) {
  const std::string v5 = V5(0x11, 0x21);
  // In `v5` the valid_flags lie at offset 8, the word at 12 and the time from 16 to 23, so 23
  // bytes are one too few and two bytes more do no harm. The mismatch case replaces bytes 4 and 5,
  // the second copy of the version. The file's mode gives it no read-only bit, so a value that is
  // refused leaves 0.
  const ReadCase cases[] = {
      {"Samba 4.17, hidden and system", kSamba417, 0x26},
      {"version 1", V1(0x23), 0x23},
      {"version 2", V2(0x22), 0x22},
      {"version 3", V3(0x3F, 0x24), 0x24},
      {"version 4", V4(0x1, 0x27), 0x27},
      {"version 5", v5, 0x21},
      {"old value: the word is the attrib, not the string", V3(0x1, 0x06, "0x20"), 0x06},
      {"old value, odd string length", V3(0x1, 0x02, "0x2"), 0x02},
      {"trailing bytes after the fields", v5 + "xy", 0x21},
      {"stored directory bit ignored on a file", V5(0x1, 0x30), 0x20},
      {"bits outside 0x37 kept", V1(0x1020), 0x1020},
      {"valid_flags without 0x1: no word", V5(0x10, 0x26), 0x00},
      {"truncated in the fields", v5.substr(0, 23), 0x00},
      {"truncated after the version", v5.substr(0, 6), 0x00},
      {"version 2 with its name cut off", V2(0x22).substr(0, V2(0x22).size() - 1), 0x00},
      {"no terminator anywhere", std::string("\x01\x02\x03", 3), 0x00},
      {"version and switch differ", v5.substr(0, 4) + std::string("\x04\x00", 2) + v5.substr(6),
       0x00},
      {"unknown version", Binary("", 6, Le32(1) + Le32(0x26) + Le64(kTime)), 0x00},
      {"version 0", Binary("", 0, Le32(1) + Le32(0x26) + Le64(kTime)), 0x00},
      {"one byte, as setfattr -v 0x23 stores it", "#", 0x00},
  };
  WriteFile(c_ / "f", "");
  chmod((c_ / "f").c_str(), 0644);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetXattr(c_ / "f", "user.DOSATTRIB", c.value);
    EXPECT_EQ(Attributes("C:\\f"), c.word);
  }
}

struct WriteCase {
  const char* what;
  std::string before;
  std::string after;  // what a set to hidden + archived (0x22) must leave
};

TEST_F(SambaFormTest, ChangingTheWordKeepsTheBinaryFormAndEveryOtherField) {
  // The stored word is replaced in place and the bytes around it must come back unchanged. The
  // exception is valid_flags, which gain 0x1 if it was missing: 0x3E becomes 0x3F and 0x10 becomes
  // 0x11, as the word would not count without it. A value that cannot be read is replaced by text
  // as a whole.
  const WriteCase cases[] = {
      {"Samba 4.17", kSamba417,
       kSamba417.substr(0, 12) + Le32(0x22) + kSamba417.substr(16)},
      {"version 1", V1(0x21), V1(0x22)},
      {"version 2", V2(0x21), V2(0x22)},
      {"version 3, valid_flags gains 0x1", V3(0x3E, 0x21), V3(0x3F, 0x22)},
      {"version 4", V4(0x1, 0x00), V4(0x1, 0x22)},
      {"version 5, no word before", V5(0x10, 0x26), V5(0x11, 0x22)},
      {"old value, its string kept", V3(0x1, 0x20, "0x20"), V3(0x1, 0x22, "0x20")},
      {"trailing bytes kept", V5(0x1, 0x20) + "xy", V5(0x1, 0x22) + "xy"},
      {"text", "0x20", "0x22"},
      {"upper-case text", "0X20", "0x22"},  // unreadable: rewritten as text
      {"truncated binary", kSamba417.substr(0, 20), "0x22"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a writable file and its own stored value, so nothing set for the row
    // before decides the outcome.
    WriteFile(c_ / "f", "");
    chmod((c_ / "f").c_str(), 0644);
    SetXattr(c_ / "f", "user.DOSATTRIB", c.before);
    ASSERT_EQ(SetAttributes("C:\\f", 0x22), status::kOk);
    EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), c.after);
    EXPECT_EQ(Attributes("C:\\f"), 0x22u);
  }
}

TEST_F(SambaFormTest, NoValueGetsTheTextForm) {
  WriteFile(c_ / "f", "");
  ASSERT_EQ(SetAttributes("C:\\f", 0x06), status::kOk);
  // The text form has no leading zeros, so 0x06 is stored as `0x6`.
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), "0x6");
}

TEST_F(SambaFormTest, DirectoryKeepsItsStoredDirectoryBit) {
  MakeDirs(c_ / "d");
  SetXattr(c_ / "d", "user.DOSATTRIB", V5(0x11, 0x10));
  EXPECT_EQ(Attributes("C:\\d"), kAttrDirectory);
  ASSERT_EQ(SetAttributes("C:\\d", kAttrHidden | kAttrDirectory), status::kOk);
  // The stored word goes from 0x10 to 0x12: on a directory bit 0x10 is kept, whereas on a file it
  // is ignored when read.
  EXPECT_EQ(GetXattr(c_ / "d", "user.DOSATTRIB"), V5(0x11, 0x12));
}

TEST_F(SambaFormTest, ReadOnlyFromTheBinaryFormIsMirroredAndEnforced) {
  WriteFile(c_ / "f", "keep");
  chmod((c_ / "f").c_str(), 0644);
  SetXattr(c_ / "f", "user.DOSATTRIB", V5(0x11, 0x21));
  // Mode 0644 would let the owner write, so the refusal comes from the read-only bit in the stored
  // value.
  EXPECT_EQ(Put("C:\\f", "lost"), status::kAccessDenied);
  ASSERT_EQ(SetAttributes("C:\\f", 0x21 | kAttrHidden), status::kOk);
  struct stat st;
  ASSERT_EQ(stat((c_ / "f").c_str(), &st), 0);
  // Setting the word also removes the write permission of owner, group and others; clearing the
  // bit further down gives the owner's back.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), V5(0x11, 0x23));
  ASSERT_EQ(SetAttributes("C:\\f", 0x20), status::kOk);
  ASSERT_EQ(stat((c_ / "f").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(ReadFile(c_ / "f"), "keep");
}

TEST_F(SambaFormTest, WritingAFileKeepsTheBinaryFormWithTheArchivedBit) {
  WriteFile(c_ / "f", "");
  SetXattr(c_ / "f", "user.DOSATTRIB", V5(0x11, 0x06));
  FileHandle h;
  std::uint32_t taken;
  ASSERT_EQ(host().HostOpen("C:\\f", kOpenIfExists, kAccessReadWrite | kDenyNone, &h, &taken),
            status::kOk);
  std::uint32_t n;
  ASSERT_EQ(host().HostWrite(h, "x", 1, &n), status::kOk);
  // The value is read after the close, when the write is complete: 0x06 has gained the archived
  // bit 0x20 and become 0x26, while the form and the time are unchanged.
  ASSERT_EQ(host().HostClose(h), status::kOk);
  EXPECT_EQ(GetXattr(c_ / "f", "user.DOSATTRIB"), V5(0x11, 0x26));
}

TEST_F(SambaFormTest, CopyKeepsTheSourceValueAsItIs) {
  MakeDirs(c_ / "src/sub");
  WriteFile(c_ / "src/a", "data");
  SetXattr(c_ / "src/a", "user.DOSATTRIB", kSamba417);
  // The directory's value has a string in front, so it would show if a copy rebuilt the value from
  // the word alone.
  SetXattr(c_ / "src/sub", "user.DOSATTRIB", V3(0x1, 0x12, "0x12"));
  ASSERT_EQ(host().HostCopy("C:\\src", "C:\\dst", 0), status::kOk);
  // A file copied by itself is tested beside one copied within a tree, so both ways have to carry
  // the value over.
  ASSERT_EQ(host().HostCopy("C:\\src\\a", "C:\\one", 0), status::kOk);
  EXPECT_EQ(GetXattr(c_ / "dst/a", "user.DOSATTRIB"), kSamba417);
  EXPECT_EQ(GetXattr(c_ / "one", "user.DOSATTRIB"), kSamba417);
  EXPECT_EQ(GetXattr(c_ / "dst/sub", "user.DOSATTRIB"), V3(0x1, 0x12, "0x12"));
  EXPECT_EQ(Attributes("C:\\dst\\a"), 0x26u);
  EXPECT_EQ(Attributes("C:\\dst\\sub"), 0x12u);
}

TEST(DosAttribParse, LayoutNamesTheAttribAndValidFlags) {
  const auto v5 = linuxhost::ParseBinaryDosAttrib(kSamba417);
  ASSERT_TRUE(v5.has_value());
  EXPECT_EQ(v5->version, 5);
  // The offsets count from the start of the value: the header takes 8 bytes, the flags 4, and the
  // word follows at 12. Version 1 has no flags, which puts its word at 8.
  EXPECT_EQ(v5->validAt, 8u);
  EXPECT_EQ(v5->attribAt, 12u);
  EXPECT_EQ(v5->word, 0x26u);
  const auto old = linuxhost::ParseBinaryDosAttrib(V1(0x21));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->attribAt, 8u);
  EXPECT_FALSE(linuxhost::ParseBinaryDosAttrib("0x21").has_value());
  // Three zero bytes are an empty string, its padding and one byte more, too few for the two
  // versions. The text before it is refused for having no terminator inside the value.
  EXPECT_FALSE(linuxhost::ParseBinaryDosAttrib(std::string(3, '\0')).has_value());
}

}  // namespace
}  // namespace vyr::testing
