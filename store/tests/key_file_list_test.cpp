/*
 * Checks the reader of key file lists, which turns the KEYFILE: lines of the store's *.KEY files
 * into at most 100 paths. Tests of the line rules hand text straight to ParseKeyFileBuffer through
 * Parse; tests of file search and failures write lists into a temporary C: drive and call
 * ReadKeyFileLists through Read. Both helpers end in Take, which copies the entries, checks the
 * unused slots and releases the list, so tests compare plain strings. Profile names are replaced
 * from environment variables, which DriveHost passes to the host.
 */
#include "store/key_file_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fsutil/fsutil.h"
#include "host/fault_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::MakeDirs;
using testing::MakeHost;
using testing::TempDir;
using testing::WriteFile;
using Entries = std::vector<std::string>;

// The first two names have no directory: they are profile names, which the reader replaces by the
// path of the profile. The other four are taken as written.
const std::string kDefaultList =
    "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:C:\\CONFIG.SYS\r\n"
    "KEYFILE:C:\\STARTUP.CMD\r\nKEYFILE:C:\\AUTOEXEC.BAT\r\nKEYFILE:C:\\VYRINIT.CMD\r\n";

// Numbers the paths from 0, so KeyLines("a", 60) runs from a0 to a59 and a test can tell where a
// list was cut.
std::string KeyLines(const std::string& stem, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "KEYFILE:" + stem + std::to_string(i) + "\r\n";
  return text;
}

class KeyFileListTest : public ::testing::Test {
 protected:
  TempDir drive;

  std::unique_ptr<linuxhost::LinuxHost> DriveHost(std::vector<std::string> environment = {}) {
    environment.push_back("VYR_DRIVE_C=" + drive.path());
    return MakeHost(environment);
  }
  std::string ListPath(const std::string& name) { return drive / ("VYR/ARCHIVES/" + name); }
  void SetUp() override { MakeDirs(drive / "VYR/ARCHIVES"); }

  // The entries of every list of the store, the list released afterwards.
  Entries Read(vyr::Host& host) {
    KeyFileList list;
    // The result is 1 in every test that comes through here, also when lists are skipped or the
    // store directory is absent: such cases show in the entries alone.
    EXPECT_EQ(ReadKeyFileLists(host, "C:", &list), 1u);
    return Take(host, &list);
  }
  // The entries are copied into strings first, because the release gives up the list's own memory.
  // Slots from `count` up to the limit must be null.
  static Entries Take(vyr::Host& host, KeyFileList* list) {
    Entries entries;
    for (std::uint16_t i = 0; i < list->count; ++i) entries.emplace_back(list->entries[i]);
    for (std::uint16_t i = list->count; i < kMaxKeyFiles; ++i)
      EXPECT_EQ(list->entries[i], nullptr) << i;
    ReleaseKeyFileList(host, list);
    return entries;
  }
  static Entries Parse(vyr::Host& host, const std::string& text) {
    KeyFileList list;
    ParseKeyFileBuffer(host, text.data(), static_cast<std::uint32_t>(text.size()), &list);
    return Take(host, &list);
  }
};

TEST_F(KeyFileListTest, TheDefaultListGivesSixEntriesInOrder) {
  WriteFile(ListPath("VYR.KEY"), kDefaultList);
  auto host = DriveHost();
  EXPECT_EQ(Read(*host), (Entries{"\\VYR\\VYR.INI", "\\VYR\\VYRSYS.INI", "C:\\CONFIG.SYS",
                                  "C:\\STARTUP.CMD", "C:\\AUTOEXEC.BAT", "C:\\VYRINIT.CMD"}));
}

TEST_F(KeyFileListTest, ProfileNamesTakeTheirVariablesWhateverTheirLetterCase) {
  auto host = DriveHost({"USER_INI=D:\\PROFILES\\USER.INI", "SYSTEM_INI=E:\\SYS.INI"});
  // The name is compared without regard to letter case but must match in full: the blank in "
  // VYR.INI" makes it an ordinary path, kept as it stands.
  EXPECT_EQ(Parse(*host, "KEYFILE:vyr.ini\r\nKEYFILE:VyrSys.Ini\r\nKEYFILE: VYR.INI\r\n"),
            (Entries{"D:\\PROFILES\\USER.INI", "E:\\SYS.INI", " VYR.INI"}));
}

TEST_F(KeyFileListTest, AnEmptyProfileVariableGivesAnEmptyEntry) {
  // A variable that is set but empty counts as set: the entry is empty and the default path is not
  // used.
  auto host = DriveHost({"USER_INI=", "SYSTEM_INI="});
  EXPECT_EQ(Parse(*host, "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:after\r\n"),
            (Entries{"", "", "after"}));
}

TEST_F(KeyFileListTest, AProfileVariableThatDoesNotFitAPathGivesNoEntry) {
  auto host = DriveHost(
      {"USER_INI=C:\\" + std::string(257, 'u'), "SYSTEM_INI=C:\\" + std::string(256, 's')});
  EXPECT_EQ(Parse(*host, "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:after\r\n"),
            (Entries{"C:\\" + std::string(256, 's'), "after"}));
}

TEST_F(KeyFileListTest, LinesAreCutAtCrLfAndTakenAsTheyStand) {
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
  };
  // Only CR LF ends a line; a CR or LF alone stays in the path. Text after the last CR LF still
  // counts as a line, but not when it holds a CR: "KEYFILE:B" is taken, "KEYFILE:B\r" and
  // "KEYFILE:B\rC" are not. The explicit 24 in the zero-byte case is 13 bytes of first line and 11
  // of second, as the literal would otherwise end at the zero. A path of 260 characters is
  // skipped, not shortened, and reading goes on with the next line.
  const std::vector<Case> cases = {
      {"prefix alone", "KEYFILE:\r\n", {""}},
      {"other letter case", "keyfile:C:\\A\r\nKeyFile:C:\\B\r\n", {}},
      {"blank before the prefix", " KEYFILE:C:\\A\r\n", {}},
      {"nothing trimmed", "KEYFILE:  c:\\a b  \r\n", {"  c:\\a b  "}},
      {"empty and comment lines", "\r\n; note\r\nKEYFILE:A\r\n\r\n\r\nKEYFILE:B\r\n", {"A", "B"}},
      {"same path twice", "KEYFILE:A\r\nKEYFILE:A\r\n", {"A", "A"}},
      {"zero byte ends the line's text",
       std::string("KEYFILE:A\0B\r\nKEYFILE:C\r\n", 24),
       {"A", "C"}},
      {"lone CR stays in its line", "KEYFILE:A\rKEYFILE:B\r\nKEYFILE:C\r\n", {"A\rKEYFILE:B", "C"}},
      {"LF alone ends no line", "KEYFILE:A\nKEYFILE:B\r\n", {"A\nKEYFILE:B"}},
      {"tail without CR LF", "KEYFILE:A\r\nKEYFILE:B", {"A", "B"}},
      {"whole text without CR LF", "KEYFILE:C:\\X.SYS", {"C:\\X.SYS"}},
      {"tail of one byte", "KEYFILE:A\r\nK", {"A"}},
      {"tail ending in CR", "KEYFILE:A\r\nKEYFILE:B\r", {"A"}},
      {"tail holding a CR", "KEYFILE:A\r\nKEYFILE:B\rC", {"A"}},
      {"path of 259 characters",
       "KEYFILE:" + std::string(259, 'p') + "\r\n",
       {std::string(259, 'p')}},
      {"path over 259 characters skipped",
       "KEYFILE:" + std::string(260, 'p') + "\r\nKEYFILE:" + std::string(70000, 'q') +
           "\r\nKEYFILE:next\r\n",
       {"next"}},
      {"empty text", "", {}},
      {"CR LF alone", "\r\n", {}},
  };
  auto host = DriveHost();
  for (const Case& c : cases) EXPECT_EQ(Parse(*host, c.text), c.entries) << c.name;
}

TEST_F(KeyFileListTest, ArbitraryBytesNeverBreakTheReader) {
  auto host = DriveHost();
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 200; ++round) {
    std::string text(random() % 600, '\0');
    for (char& c : text) {
      // About a quarter of the bytes become CR or LF, so that line ends and their broken forms
      // turn up often in texts of up to 599 bytes.
      const unsigned pick = random() % 8;
      c = pick == 0 ? '\r' : pick == 1 ? '\n' : static_cast<char>(random() % 256);
    }
    // Random bytes hardly ever spell the prefix; every third text gets it, so that the path of an
    // accepted line is exercised too.
    if (round % 3 == 0) text.insert(0, "KEYFILE:");
    const Entries entries = Parse(*host, text);
    EXPECT_LE(entries.size(), kMaxKeyFiles);
    for (const std::string& e : entries) EXPECT_LE(e.size(), kMaxPathChars);
  }
}

TEST_F(KeyFileListTest, TheLimitOfOneHundredIsCountedInEntries) {
  auto host = DriveHost();
  // A.KEY gives all of its 60 entries and B.KEY the remaining 40, b0 to b39; nothing of C.KEY
  // fits. The limit thus runs across files and does not start again with each.
  WriteFile(ListPath("A.KEY"), KeyLines("a", 60));
  WriteFile(ListPath("B.KEY"), KeyLines("b", 60));
  WriteFile(ListPath("C.KEY"), KeyLines("c", 5));
  const Entries entries = Read(*host);
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries[59], "a59");
  EXPECT_EQ(entries[60], "b0");
  EXPECT_EQ(entries[99], "b39");

  std::string comments;
  // 150 lines that give no entry must not use up the limit, or k0 to k2 would be lost.
  for (int i = 0; i < 150; ++i) comments += "; comment\r\n";
  EXPECT_EQ(Parse(*host, comments + KeyLines("k", 3)), (Entries{"k0", "k1", "k2"}));
  EXPECT_EQ(Parse(*host, KeyLines("k", 150)).size(), 100u);
}

TEST_F(KeyFileListTest, AFullListTakesNoFurtherEntry) {
  auto host = DriveHost();
  KeyFileList list;
  const std::string text = KeyLines("k", 100);
  ParseKeyFileBuffer(*host, text.data(), static_cast<std::uint32_t>(text.size()), &list);
  ASSERT_EQ(list.count, 100u);
  // Calls the line parser directly on a full list: it must check the limit itself and not rely on
  // the buffer parser to stop.
  ParseKeyFileLine(*host, "KEYFILE:one more", &list);
  EXPECT_EQ(list.count, 100u);
  ReleaseKeyFileList(*host, &list);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(KeyFileListTest, EveryListFileIsReadAndNothingElse) {
  for (const char* name : {"A.KEY", "H.KEY", "R.KEY", "S.KEY"})
    WriteFile(ListPath(name), std::string("KEYFILE:") + name + "\r\n");
  // A directory whose name matches *.KEY must be neither read as a list nor searched for lists
  // inside it.
  MakeDirs(ListPath("DIR.KEY"));
  WriteFile(ListPath("DIR.KEY/INNER.KEY"), "KEYFILE:inner\r\n");
  WriteFile(ListPath("EMPTY.KEY"), "");
  WriteFile(ListPath("LIST.TXT"), "KEYFILE:txt\r\n");
  auto host = DriveHost();
  // Hidden, read-only and system files are lists like the others, so the search has to ask for
  // them too.
  for (const auto& [name, word] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"C:\\VYR\\ARCHIVES\\H.KEY", kAttrHidden},
           {"C:\\VYR\\ARCHIVES\\R.KEY", kAttrReadOnly},
           {"C:\\VYR\\ARCHIVES\\S.KEY", kAttrSystem}}) {
    testing::SetAttributes(*host, name, word);
  }
  EXPECT_EQ(Read(*host), (Entries{"A.KEY", "H.KEY", "R.KEY", "S.KEY"}));
}

TEST_F(KeyFileListTest, NoStoreOrNoListGivesAnEmptyList) {
  auto host = DriveHost();
  // The store directory exists here but holds no list; `bare` below lacks the directory itself.
  // Both give an empty list, not a failure.
  EXPECT_EQ(Read(*host), Entries{});
  TempDir bare;
  auto bareHost = MakeHost({"VYR_DRIVE_C=" + bare.path()});
  EXPECT_EQ(Read(*bareHost), Entries{});
}

TEST_F(KeyFileListTest, AListThatCannotBeReadIsSkipped) {
  auto host = DriveHost();
  WriteFile(ListPath("A.KEY"), "KEYFILE:a\r\n");
  WriteFile(ListPath("B.KEY"), "KEYFILE:b\r\n");
  WriteFile(ListPath("C.KEY"), "KEYFILE:c\r\n");
  struct Case {
    const char* name;
    void (*arrange)(FaultHost&);
    Entries entries;
  };
  // One list is lost in each case but the last, and the others are still read. Blocks 3 and 4
  // belong to A.KEY, so b and c remain; block 5 is B.KEY's text, so a and c remain. In the last
  // case every request fails from the first on, which leaves no entry at all.
  const std::vector<Case> cases = {
      {"open refused",
       [](FaultHost& f) {
         f.FailOperation(Operation::kHostOpen, status::kAccessDenied, 0, "B.KEY");
       },
       {"a", "c"}},
      {"read error",
       [](FaultHost& f) { f.FailOperation(Operation::kHostRead, status::kIoError, 1); },
       {"b", "c"}},
      // Blocks: 1 the search's, 2 A's text, 3 A's line, 4 A's entry, 5 B's text.
      {"no memory for a list", [](FaultHost& f) { f.FailAllocAt(5); }, {"a", "c"}},
      {"no memory for a line", [](FaultHost& f) { f.FailAllocAt(3); }, {"b", "c"}},
      {"no memory for an entry", [](FaultHost& f) { f.FailAllocAt(4); }, {"b", "c"}},
      {"no memory at all", [](FaultHost& f) { f.FailAllocAt(1, true); }, {}},
  };
  for (const Case& c : cases) {
    FaultHost faults(*host);
    c.arrange(faults);
    EXPECT_EQ(Read(faults), c.entries) << c.name;
  }
}

TEST_F(KeyFileListTest, AListShorterThanItsSearchEntryIsSkipped) {
  // A host whose reads give one byte less than asked, as a file cut after the search would.
  class ShortReads : public ForwardingHost {
   public:
    using ForwardingHost::ForwardingHost;
    using Host::ShellNextChar;
    HostStatus HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                        std::uint32_t* bytesRead) override {
      // A length of zero is passed on as it is, since the unsigned subtraction would wrap.
      return ForwardingHost::HostRead(handle, buffer, length > 0 ? length - 1 : 0, bytesRead);
    }
  };
  auto host = DriveHost();
  // The file has 11 bytes and the read gives 10, so the list is passed over without an entry.
  WriteFile(ListPath("A.KEY"), "KEYFILE:a\r\n");
  ShortReads shortReads(*host);
  EXPECT_EQ(Read(shortReads), Entries{});
}

TEST_F(KeyFileListTest, ProfileResolversFallBackToTheDefaults) {
  // No profile variable is set here, so both resolvers give their built-in paths; the second host
  // sets them and its values are taken unchanged.
  auto host = DriveHost();
  char buffer[kPathBufferSize];
  ResolveUserProfilePath(*host, buffer);
  EXPECT_STREQ(buffer, "\\VYR\\VYR.INI");
  ResolveSystemProfilePath(*host, buffer);
  EXPECT_STREQ(buffer, "\\VYR\\VYRSYS.INI");
  auto set = DriveHost({"USER_INI=U", "SYSTEM_INI=S"});
  ResolveUserProfilePath(*set, buffer);
  EXPECT_STREQ(buffer, "U");
  ResolveSystemProfilePath(*set, buffer);
  EXPECT_STREQ(buffer, "S");
}

}  // namespace
}  // namespace vyr
