// vyr-lsarchive --diff right after a real run of vyr-mkarchive on desktops whose entries share
// names once mapped: every live entry is found under the name the copy gave it, so nothing is
// reported; then one file is changed and exactly that change is.
#include <algorithm>

#include "inspector/layers.h"
#include "inspector/tests/lsarchive_fixture.h"

namespace vyr::inspector {
namespace {

#ifdef VYR_MKARCHIVE

class LsArchiveDiffNames : public LsArchive {
 public:
  // Expects --diff to find nothing, then changes `livePath` (same size, other bytes) and
  // expects exactly one content line for it, archived as `archivedName` in the desktop copy.
  void ExpectOnlyTheChange(const std::vector<std::string>& environment, char letter,
                           const std::string& livePath, const std::string& archivedName) {
    const vyr::testing::ProcessResult clean = Run({"--diff", "-q"}, environment);
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "");

    const std::string linux = P(livePath, letter);
    std::string bytes = vyr::testing::ReadFile(linux).value_or("");
    ASSERT_FALSE(bytes.empty());
    bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
    vyr::testing::WriteFile(linux, bytes);
    const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
    EXPECT_EQ(changed.exitCode, 1) << changed.err;
    EXPECT_EQ(changed.out, std::string("content     ") + letter + ":\\" + livePath +
                               ": same size, bytes differ from byte 0 (archived as "
                               "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\" +
                               archivedName + ")\n");
  }
  std::string LongNameOf(const std::string& archivedName) const {
    return vyr::testing::GetXattr(P("VYR\\ARCHIVES\\0X\\DESKTOP\\" + archivedName),
                                  "user..LONGNAME")
        .value_or("(none)");
  }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A long-name desktop onto an 8.3 boot drive: two long names of one 8.3 form, a plain 8.3 name
// after a long name that took it, an 8.3 name that differs only in letter case from one
// before it, three folders of one 8.3 form (the last of them named so itself), and a file after
// a folder of its 8.3 name.
TEST_F(LsArchiveDiffNames, FindsEveryEntryOfALongToShortCopyUnderTheNameItWasGiven) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"Annual Report 1.doc", "one"},
                                                        {"Annual Report 2.doc", "two"},
                                                        {"My Document.text", "document"},
                                                        {"My_Docum.tex", "plain"},
                                                        {"DATA.TXT", "upper"},
                                                        {"data.txt", "lower"},
                                                        {"Project Alpha\\a.txt", "alpha"},
                                                        {"Project Beta\\b.txt", "beta"},
                                                        {"PROJECT_\\c.txt", "plain folder"},
                                                        {"Travel Photos\\a long file.txt", "photo"},
                                                        {"Travel Plans", "plans"}})
    File("Desk\\" + name, bytes, 0x20, 'D');
  File("Desk\\Travel Photos\\SHORT.TXT", "short", 0x22, 'D');
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""),
                                             "VYR_DRIVE_C_OPTIONS=shortnames",
                                             "VYR_DRIVE_D=" + P("", 'D'), "VYR_DESKTOP=D:\\Desk"};
  Record(environment);

  EXPECT_EQ(ArchivedDesktop(),
            Sorted({"Annual_R.doc", "Annual_R.1", "My_Docum.tex", "My_Docum.1", "DATA.TXT",
                    "data.1", "Project_/", "Project_/a.txt", "Project_.1/", "Project_.1/b.txt",
                    "PROJECT_.2/", "PROJECT_.2/c.txt", "Travel_P/", "Travel_P/a_long_f.txt",
                    "Travel_P/SHORT.TXT", "Travel_P.1"}));
  for (const auto& [archived, longName] :
       std::vector<std::pair<std::string, std::string>>{{"Annual_R.1", "Annual Report 2.doc"},
                                                        {"My_Docum.1", "My_Docum.tex"},
                                                        {"data.1", "data.txt"},
                                                        {"PROJECT_.2", "PROJECT_"},
                                                        {"Travel_P.1", "Travel Plans"}})
    EXPECT_EQ(LongNameOf(archived), testing::LongNameBytes(longName)) << archived;

  ExpectOnlyTheChange(environment, 'D', "Desk\\Annual Report 2.doc", "Annual_R.1");
}

// An 8.3 desktop onto a long-name boot drive: two files and two folders recording one long
// name, a file and a folder whose own names are the long name another took.
TEST_F(LsArchiveDiffNames, FindsEveryEntryOfAShortToLongCopyUnderTheNameItWasGiven) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("DESKTOP\\A.TXT", "a", 0x20, 'D');
  File("DESKTOP\\B.TXT", "b", 0x20, 'D');
  File("DESKTOP\\REPORT.TXT", "r", 0x20, 'D');
  File("DESKTOP\\DIR1\\ONE.JPG", "one", 0x20, 'D');
  File("DESKTOP\\DIR2\\TWO.JPG", "two", 0x20, 'D');
  File("DESKTOP\\PHOTOS\\THREE.JPG", "three", 0x20, 'D');
  for (const auto& [entry, longName] :
       std::vector<std::pair<std::string, std::string>>{{"A.TXT", "Report.txt"},
                                                        {"B.TXT", "Report.txt"},
                                                        {"DIR1", "Photos"},
                                                        {"DIR2", "Photos"}})
    vyr::testing::SetXattr(P("DESKTOP\\" + entry, 'D'), "user..LONGNAME",
                           testing::LongNameBytes(longName));
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""), "VYR_DRIVE_D=" + P("", 'D'),
                                             "VYR_DRIVE_D_OPTIONS=shortnames",
                                             "VYR_DESKTOP=D:\\DESKTOP"};
  Record(environment);

  EXPECT_EQ(ArchivedDesktop(),
            Sorted({"Report.txt", "B.TXT", "REPORT.1", "Photos/", "Photos/ONE.JPG", "DIR2/",
                    "DIR2/TWO.JPG", "PHOTOS.1/", "PHOTOS.1/THREE.JPG"}));
  ExpectOnlyTheChange(environment, 'D', "DESKTOP\\B.TXT", "B.TXT");
}

// A folder of a long-name desktop that carries a `.LONGNAME` of its own: the copy's record on
// its 8.3 copy is replaced by it, and the folder is still found by its name.
TEST_F(LsArchiveDiffNames, FindsAFolderWhoseOwnLongNameReplacedTheRecord) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("Desk\\Travel Photos\\a long file.txt", "photo", 0x20, 'D');
  File("Desk\\DATA\\README", "read me", 0x20, 'D');
  vyr::testing::SetXattr(P("Desk\\Travel Photos", 'D'), "user..LONGNAME",
                         testing::LongNameBytes("Road Trip"));
  vyr::testing::SetXattr(P("Desk\\DATA", 'D'), "user..LONGNAME",
                         testing::LongNameBytes("Data of 2023"));
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""),
                                             "VYR_DRIVE_C_OPTIONS=shortnames",
                                             "VYR_DRIVE_D=" + P("", 'D'), "VYR_DESKTOP=D:\\Desk"};
  Record(environment);
  ASSERT_EQ(LongNameOf("Travel_P"), testing::LongNameBytes("Road Trip"));
  ASSERT_EQ(LongNameOf("DATA"), testing::LongNameBytes("Data of 2023"));

  ExpectOnlyTheChange(environment, 'D', "Desk\\Travel Photos\\a long file.txt",
                      "Travel_P\\a_long_f.txt");
}

// Linux names that differ only in letter case, in a plain copy: the later file replaces the
// earlier under the earlier one's name, and directories merge into the first; the comparison
// takes what the copy took.
TEST_F(LsArchiveDiffNames, TakesTheEntriesAPlainCopyTookOfNamesThatDifferInLetterCase) {
  File("CONFIG.SYS", "DEVICE=X\r\n", 0x20);
  File("Desktop\\DATA.TXT", "upper", 0x20);
  File("Desktop\\data.txt", "lower", 0x20);
  File("Desktop\\Dir\\a.txt", "a", 0x20);
  File("Desktop\\dir\\b.txt", "b", 0x20);
  const std::vector<std::string> environment{"VYR_DRIVE_C=" + P(""), "VYR_DESKTOP=C:\\Desktop"};
  Record(environment);
  ASSERT_EQ(ArchivedDesktop(), Sorted({"DATA.TXT", "Dir/", "Dir/a.txt", "Dir/b.txt"}));
  ASSERT_EQ(vyr::testing::ReadFile(P("VYR\\ARCHIVES\\0X\\DESKTOP\\DATA.TXT")), "lower");

  const std::string replaced =
      "not held    C:\\Desktop\\DATA.TXT: replaced by C:\\Desktop\\data.txt, later in the "
      "search order, whose name differs only in letter case\n";
  const vyr::testing::ProcessResult clean = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(clean.exitCode, 1) << clean.err;
  EXPECT_EQ(clean.out, replaced);

  vyr::testing::WriteFile(P("Desktop\\data.txt"), "LOWER");
  vyr::testing::WriteFile(P("Desktop\\dir\\b.txt"), "B");
  const vyr::testing::ProcessResult changed = Run({"--diff", "-q"}, environment);
  EXPECT_EQ(changed.out,
            "content     C:\\Desktop\\data.txt: same size, bytes differ from byte 0 (archived as "
            "C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\DATA.TXT)\n"
            "content     C:\\Desktop\\dir\\b.txt: same size, bytes differ from byte 0 (archived "
            "as C:\\VYR\\ARCHIVES\\0X\\DESKTOP\\Dir\\b.txt)\n" +
                replaced);
}

#endif

}  // namespace
}  // namespace vyr::inspector
