// The name rules by their text alone: how a path splits into its drive and names, which names
// each kind of drive takes, and how names fold, on single-byte and double-byte code pages
// (whose routines take different paths through the code).
#include "host/linux/names/name_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::testing {
namespace {

using linuxhost::CodePage;
using linuxhost::CodePageFor;
using linuxhost::PathHead;
using linuxhost::PathNames;

// The names of `names`, joined by `|`.
std::string Joined(const PathNames& names) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '|';
    out += linuxhost::NextName(names.bytes(), &at);
  }
  EXPECT_EQ(at, names.bytes().size());
  return out;
}

struct SplitCase {
  unsigned page;
  std::string path;
  HostStatus status;
  unsigned drive;  // when the status is 0
  bool absolute;
  std::string names;
};

TEST(NameRulesTest, PathsSplitIntoDriveAndNames) {
  const std::string long259 = "C:\\" + std::string(256, 'x');
  const std::string double259 = "C:\\" + std::string(2 * 128, '\x81') + std::string(128, 'a');
  const SplitCase cases[] = {
      {850, "C:\\a\\b", status::kOk, 3, true, "a|b"},
      {850, "c:/a//b/", status::kOk, 3, true, "a|b"},
      {850, "z:a", status::kOk, 26, false, "a"},
      {850, "C:", status::kOk, 3, false, ""},
      {850, "a\\.\\b\\.", status::kOk, 0, false, "a|b"},
      {850, "\\a\\..\\..\\b", status::kOk, 0, true, "b"},  // `..` above the root stays there
      {850, "a\\..\\..", status::kOk, 0, false, ""},
      {850, "C:\\x...\\y.", status::kOk, 3, true, "x|y"},
      {850, "C:\\. .\\.x", status::kOk, 3, true, ". |.x"},
      {850, "C:\\...\\y", status::kInvalidName, 0, false, ""},
      {850, "C:\\a\\....", status::kInvalidName, 0, false, ""},
      {850, "C:\\...\\..\\y", status::kInvalidName, 0, false, ""},  // refused before `..`
      {850, "1:\\x", status::kInvalidDrive, 0, false, ""},
      {850, long259, status::kOk, 3, true, std::string(256, 'x')},
      {850, long259 + "y", status::kNameTooLong, 0, false, ""},
      {850, "1:" + long259, status::kNameTooLong, 0, false, ""},  // the length comes first
      // 0x95 0x5C is one character in 932, two bytes of which the second is `\` in 850.
      {932, "C:\\\x95\x5C\\b", status::kOk, 3, true, "\x95\x5C|b"},
      {850, "C:\\\x95\x5C\\b", status::kOk, 3, true, "\x95|b"},
      {936, "C:\\\xE0\x5C", status::kOk, 3, true, "\xE0\x5C"},
      {932, "C:\\\xA0\\b", status::kOk, 3, true, "\xA0|b"},  // 0xA0 leads nothing in 932
      // A dot that is a second byte is not a trailing dot; one after it is.
      {932, "C:\\a\x81.", status::kOk, 3, true, "a\x81."},
      {932, "C:\\a\x81..", status::kOk, 3, true, "a\x81."},
      {850, "C:\\a\x81.", status::kOk, 3, true, "a\x81"},
      {932, "C:\\\x81..", status::kOk, 3, true, "\x81."},
      {932, "C:\\\x81\\\\..", status::kOk, 3, true, ""},     // `\x81\` is one name, `..` drops it
      {932, "C:\\b\\\x81", status::kOk, 3, true, "b|\x81"},  // a lead byte at the end
      // Characters, not bytes: `C:\`, 128 double-byte and 128 single-byte ones are 259.
      {932, double259, status::kOk, 3, true, double259.substr(3)},
      {932, double259 + "a", status::kNameTooLong, 0, false, ""},
      {850, double259, status::kNameTooLong, 0, false, ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.path.substr(0, 40));
    const CodePage& page = CodePageFor(c.page);
    PathHead head;
    HostStatus s = linuxhost::SplitVyrPath(page, c.path, &head);
    PathNames names;
    if (s == status::kOk) s = linuxhost::AppendPathNames(page, head.names, false, &names);
    EXPECT_EQ(s, c.status);
    if (s != status::kOk || c.status != status::kOk) continue;
    EXPECT_EQ(head.drive, c.drive);
    EXPECT_EQ(head.absolute, c.absolute);
    EXPECT_EQ(Joined(names), c.names);
    EXPECT_EQ(names.Last(), c.names.substr(c.names.rfind('|') + 1));
  }
}

// Names appended after others (a current directory): `..` drops those too, and each name
// carries its check, the first refused one being told.
TEST(NameRulesTest, NamesAppendAfterOthersWithTheirChecks) {
  const CodePage& page = CodePageFor(850);
  PathNames names;
  names.Push("CUR", status::kOk);
  names.Push("DIR", status::kOk);
  ASSERT_EQ(linuxhost::AppendPathNames(page, "..\\LONGNAME1\\a b\\ok", true, &names), status::kOk);
  EXPECT_EQ(Joined(names), "CUR|LONGNAME1|a b|ok");
  EXPECT_EQ(names.FirstRefused(), 1u);
  EXPECT_EQ(names.RefusedStatus(), status::kNameTooLong);
  // Once the refused names are dropped again, none is.
  ASSERT_EQ(linuxhost::AppendPathNames(page, "..\\..\\..\\x", true, &names), status::kOk);
  EXPECT_EQ(Joined(names), "CUR|x");
  EXPECT_EQ(names.FirstRefused(), PathNames::kNone);
  names.Pop();
  names.Pop();
  names.Pop();
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(names.bytes(), "");
  EXPECT_EQ(names.Last(), "");
  // On a long-name drive a name with a wildcard is refused as 123.
  ASSERT_EQ(linuxhost::AppendPathNames(page, "\\dir\\a*b\\c", false, &names), status::kOk);
  EXPECT_EQ(names.FirstRefused(), 1u);
  EXPECT_EQ(names.RefusedStatus(), status::kInvalidName);
}

// A drive remembers the names of the directories of paths it split lately: a path into one
// of them gives what splitting it whole gives, whatever its last name does (`..` into the
// remembered part, a refused or invalid name), and a directory part that fails is not kept.
TEST(NameRulesTest, RememberedDirectoriesSplitAsTheWholePathWould) {
  const std::string paths[] = {
      "\\Desktop\\Album\\a.txt",
      "\\Desktop\\Album\\LONGNAMEX",
      "\\Desktop\\Album\\..",
      "\\Desktop\\Album\\...",
      "\\Desktop\\Album\\",
      "\\Desktop\\Album\\b*",
      "\\Desktop\\LONGNAME1\\x",
      "\\Desktop\\LONGNAME1\\..",
      "\\Desktop\\LONGNAME1\\..\\y",
      "\\Desktop\\...\\x",
      "\\Desktop\\...\\y",
      "\\Desktop/Album\\a.txt",
      "\\Desktop\\Album\\c.",
      "\\x",
      "\\",
      "\\Desktop\\Album\\a.txt",
  };
  for (const unsigned number : {850u, 932u}) {
    const CodePage& page = CodePageFor(number);
    for (const bool shortNames : {false, true}) {
      linuxhost::SplitMemo memo;
      for (const std::string& path : paths) {
        SCOPED_TRACE(std::to_string(number) + (shortNames ? " short " : " long ") + path);
        PathNames whole;
        PathNames remembered;
        EXPECT_EQ(memo.AppendAbsolute(page, path, shortNames, &remembered),
                  linuxhost::AppendPathNames(page, path, shortNames, &whole));
        EXPECT_EQ(remembered.bytes(), whole.bytes());
        EXPECT_EQ(remembered.size(), whole.size());
        EXPECT_EQ(remembered.FirstRefused(), whole.FirstRefused());
        if (whole.FirstRefused() != PathNames::kNone) {
          EXPECT_EQ(remembered.RefusedStatus(), whole.RefusedStatus());
        }
      }
    }
  }
}

struct NameCase {
  unsigned page;
  std::string name;
  HostStatus longDrive;     // CheckName on a long-name drive
  HostStatus shortDrive;    // and on a `shortnames` drive
  HostStatus shortPattern;  // on a `shortnames` drive, wildcards allowed
};

TEST(NameRulesTest, WhichNamesEachDriveTakes) {
  constexpr HostStatus ok = status::kOk;
  constexpr HostStatus invalid = status::kInvalidName;
  constexpr HostStatus tooLong = status::kNameTooLong;
  const NameCase cases[] = {
      {850, "PLAIN", ok, ok, ok},
      {850, "ab.txt", ok, ok, ok},
      {850, "ABCDEFGH.TXT", ok, ok, ok},
      {850, "ABCDEFGHI", ok, tooLong, tooLong},
      {850, "ABCDEFGHI.TXT", ok, tooLong, tooLong},
      {850, "A.BCDE", ok, tooLong, tooLong},
      {850, "A.B.C", ok, tooLong, tooLong},
      {850, ".hidden", ok, tooLong, tooLong},
      {850, "A.", ok, tooLong, tooLong},
      {850, "a b", ok, tooLong, tooLong},
      {850, "A+B", ok, tooLong, tooLong},
      {850, "A[1]", ok, tooLong, tooLong},
      {850, "A\x7F", ok, tooLong, tooLong},
      {850, "caf\x82", ok, ok, ok},
      {850, "a\x1F", invalid, tooLong, tooLong},
      {850, "a|b", invalid, tooLong, tooLong},
      {850, "...", invalid, tooLong, tooLong},
      {850, "", invalid, tooLong, tooLong},
      // Wildcards pass in a pattern, which the 8.3 rule then leaves alone.
      {850, "a*b", invalid, tooLong, ok},
      {850, "*.*", invalid, tooLong, ok},
      {850, "LONGNAME?.TEXT", invalid, tooLong, ok},
      {850, "a*|", invalid, tooLong, tooLong},
      {850, std::string(255, 'x'), ok, tooLong, tooLong},
      {850, std::string(256, 'x'), tooLong, tooLong, tooLong},
      // Second bytes of double-byte characters are never refused, nor dots or wildcards.
      {932, "\x95\x5C", ok, ok, ok},
      {932, "\x81\x2A", ok, ok, ok},
      {850, "\x81\x2A", invalid, tooLong, ok},
      {932, "\x81.\x81", ok, ok, ok},
      {932, "A\x81.TXT", ok, ok, ok},
      {932, "A.\x81\x40\x81\x40", ok, tooLong, tooLong},  // 8.3 counts bytes
      {932, "ABCDEFG\x81\x40", ok, tooLong, tooLong},
      {932, "\x81\x40?", invalid, tooLong, ok},
      {936, "\xFE\x7C", ok, ok, ok},
      {932, "\xFE\x7C", invalid, tooLong, tooLong},  // 0xFE leads nothing in 932
  };
  std::size_t split = 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.name.substr(0, 20));
    const CodePage& page = CodePageFor(c.page);
    EXPECT_EQ(linuxhost::CheckName(page, c.name, false), c.longDrive);
    EXPECT_EQ(linuxhost::CheckName(page, c.name, true), c.shortDrive);
    EXPECT_EQ(linuxhost::CheckName(page, c.name, true, true), c.shortPattern);
    if (c.shortDrive == ok) {
      EXPECT_TRUE(linuxhost::IsShortName(page, c.name));
    }
    // A name that a path splits into, as it stands, gets the same check as the name alone.
    PathNames names;
    if (linuxhost::AppendPathNames(page, "\\" + c.name + "\\x", true, &names) == ok &&
        names.size() == 2 && names.bytes().substr(0, c.name.size() + 1) == c.name + '\0') {
      ++split;
      EXPECT_EQ(names.FirstRefused() == 0 ? names.RefusedStatus() : ok, c.shortDrive);
    }
  }
  EXPECT_GE(split, 28u);  // all but the empty name, dots and one ending in a lead byte
}

TEST(NameRulesTest, FoldingAndCountingKeepDoubleByteCharactersWhole) {
  const CodePage& cp850 = CodePageFor(850);
  const CodePage& cp932 = CodePageFor(932);
  EXPECT_EQ(linuxhost::FoldName(cp850, "abc.Txt\x82\x61"), "ABC.TXT\x82\x41");
  EXPECT_EQ(linuxhost::FoldName(cp932, "abc.Txt\x82\x61"), "ABC.TXT\x82\x61");
  EXPECT_EQ(linuxhost::FoldName(cp932, "a\x82"), "A\x82");
  EXPECT_EQ(linuxhost::CountChars(cp850, "a\x82\x61"), 3u);
  EXPECT_EQ(linuxhost::CountChars(cp932, "a\x82\x61"), 2u);
  EXPECT_EQ(linuxhost::CountChars(cp932, "a\x82"), 2u);
  EXPECT_TRUE(linuxhost::HasWildcards(cp850, "\x81*"));
  EXPECT_FALSE(linuxhost::HasWildcards(cp932, "\x81*"));
  EXPECT_TRUE(linuxhost::HasWildcards(cp932, "\x81*?"));
  // "C:\" and every name with a separator; a lead byte that ends a name counts once.
  PathNames names;
  EXPECT_EQ(linuxhost::PathChars(cp932, names), 3u);
  names.Push("ab", status::kOk);
  EXPECT_EQ(linuxhost::PathChars(cp932, names), 5u);
  names.Push("\x82\x61\x81", status::kOk);
  names.Push("c", status::kOk);
  EXPECT_EQ(linuxhost::PathChars(cp932, names), 10u);  // C:\ab\..\c with two characters
  EXPECT_EQ(linuxhost::PathChars(cp850, names), 11u);
  EXPECT_EQ(linuxhost::PathChars(cp932, std::vector<std::string>{"ab", "\x82\x61\x81", "c"}), 10u);
}

}  // namespace
}  // namespace vyr::testing
