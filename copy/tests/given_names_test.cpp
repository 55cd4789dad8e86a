// A mapped copy never gives one name to two entries: the cases where names meet, in both
// directions, and the set that remembers the names given.
#include "copy/given_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "copy/copy_engine.h"
#include "copy/short_name_sequence.h"
#include "copy/tests/copy_fixture.h"
#include "host/forwarding_host.h"

namespace vyr {
namespace {

using copytest::CopyTest;
using copytest::LongNameValue;
using testing::MakeDirs;
using testing::ReadFile;
using testing::SetXattr;
using testing::WriteFile;

// What one entry of a copy holds: its bytes ("<dir>" for a directory) and its recorded long
// name ("<none>" without one).
struct Held {
  std::string content;
  std::string longName;
  // Lets whole maps of entries be compared with one EXPECT_EQ; a field added to the struct joins
  // the comparison without further work.
  bool operator==(const Held&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Held;
// without it a failed map comparison would print the raw bytes of the struct.
void PrintTo(const Held& h, std::ostream* os) {
  *os << h.content << " / " << h.longName;
}

// Adds to the copy fixture a snapshot of a whole tree. Comparing the full map catches an entry
// that was overwritten, merged or left over, which checks on single files would miss.
class SharedNamesTest : public CopyTest {
 protected:
  // Every entry below `root` (a Linux directory) with what it holds.
  std::map<std::string, Held> Contents(const std::string& root) const {
    std::map<std::string, Held> out;
    for (const std::string& relative : testing::ListTree(root)) {
      const std::string path = root + "/" + relative;
      // ListTree ends a directory's path with a slash. The slash stays in the map key, so a file
      // `DATA` and a directory `DATA/` can never be taken for each other.
      const bool directory = relative.back() == '/';
      // The slash is cut off only for reading the record. An unreadable file gets a marker instead
      // of ending the test, so it shows up as a difference in the map.
      out[relative] = {directory ? "<dir>" : ReadFile(path).value_or("<unreadable>"),
                       RecordedLongName(directory ? path.substr(0, path.size() - 1) : path)};
    }
    return out;
  }
};

// One source tree and the copy expected of it. The keys of `archive` are relative to the copied
// folder and end with a slash for directories; `directories` is for folders that no file path
// brings into being.
struct LongToShortCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // relative path -> bytes
  std::vector<std::string> directories;
  std::map<std::string, Held> archive;  // what the 8.3 copy holds
};

// Each name is first mapped to its 8.3 form, and a form already given is numbered in its
// extension. `Annual Report 1.doc` and `Annual Report 2.doc` both map to `Annual_R.doc`, so the
// second becomes `Annual_R.1`, and its recorded long name is what still tells the two apart. A
// plain 8.3 name that has to be numbered gets a record too, since it no longer stands under its
// own name.
TEST_F(SharedNamesTest, LongToShortEveryEntryKeepsANameOfItsOwn) {
  const std::vector<LongToShortCase> cases = {
      {"two long names of one 8.3 form",
       {{"Annual Report 1.doc", "one"}, {"Annual Report 2.doc", "two"}},
       {},
       {{"Annual_R.doc", {"one", "Annual Report 1.doc"}},
        {"Annual_R.1", {"two", "Annual Report 2.doc"}}}},
      {"three long names of one 8.3 form",
       {{"Annual Report 1.doc", "one"},
        {"Annual Report 2.doc", "two"},
        {"Annual Report 3.doc", "three"}},
       {},
       {{"Annual_R.doc", {"one", "Annual Report 1.doc"}},
        {"Annual_R.1", {"two", "Annual Report 2.doc"}},
        {"Annual_R.2", {"three", "Annual Report 3.doc"}}}},
      {"a plain 8.3 name after a long name that took it",
       {{"Annual Report.doc", "long"}, {"ANNUAL_R.DOC", "plain"}},
       {},
       {{"Annual_R.doc", {"long", "Annual Report.doc"}},
        {"ANNUAL_R.1", {"plain", "ANNUAL_R.DOC"}}}},
      {"a file after a directory of its 8.3 name",
       {{"Project Alpha/NOTE.TXT", "alpha"}, {"Project Always", "always"}},
       {},
       {{"Project_/", {"<dir>", "Project Alpha"}},
        {"Project_/NOTE.TXT", {"alpha", "<none>"}},
        {"Project_.1", {"always", "Project Always"}}}},
      {"two folders of one 8.3 name",
       {{"Project Alpha/NOTE.TXT", "alpha"}, {"PROJECT_/NOTE.TXT", "plain"}},
       {},
       {{"Project_/", {"<dir>", "Project Alpha"}},
        {"Project_/NOTE.TXT", {"alpha", "<none>"}},
        {"PROJECT_.1/", {"<dir>", "PROJECT_"}},
        {"PROJECT_.1/NOTE.TXT", {"plain", "<none>"}}}},
      {"a plain 8.3 folder after a file that took its name",
       {{"DATA", "file"}, {"data.dir/X.TXT", "x"}},
       {"Data"},
       {{"DATA", {"file", "<none>"}},
        {"Data.1/", {"<dir>", "Data"}},
        {"data.dir/", {"<dir>", "<none>"}},
        {"data.dir/X.TXT", {"x", "<none>"}}}},
      {"names that start with their only dot take `_` as their 8.3 base",
       {{".profile", "p"}, {".profiles", "ps"}, {".config/X.TXT", "x"}},
       {},
       {{"_.pro", {"p", ".profile"}},
        {"_.1", {"ps", ".profiles"}},
        {"_.con/", {"<dir>", ".config"}},
        {"_.con/X.TXT", {"x", "<none>"}}}},
      {"names without shared forms are copied as before",
       {{"My Document.text", "doc"}, {"README", "read"}},
       {"Travel Photos"},
       {{"My_Docum.tex", {"doc", "My Document.text"}},
        {"README", {"read", "<none>"}},
        {"Travel_P/", {"<dir>", "Travel Photos"}}}},
  };
  // Source and target are new for each case, so that a name given in one case cannot push an entry
  // of the next one to a number.
  for (const LongToShortCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir source;
    testing::TempDir target;
    for (const auto& [path, bytes] : c.files) {
      // The part before the last slash is the folder the file needs: `Project Alpha/NOTE.TXT`
      // makes `Project Alpha` first. A path without a slash lies directly in the source root.
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) MakeDirs(source / path.substr(0, slash));
      WriteFile(source / path, bytes);
    }
    // The case with a file `DATA` and a folder `Data` needs a case-sensitive file system below the
    // source, as only there can both stand side by side.
    for (const std::string& d : c.directories) MakeDirs(source / d);
    auto h = testing::MakeHost({"VYR_DRIVE_C=" + source.path(), "VYR_DRIVE_D=" + target.path(),
                                "VYR_DRIVE_D_OPTIONS=shortnames"});
    // The result is asserted, not just expected: after a failed copy the comparison of the trees
    // would only add noise.
    ASSERT_EQ(CopyEntry(*h, "C:\\", "D:\\", "COPY", nullptr, 1), 1u);
    std::map<std::string, Held> expected;
    for (const auto& [name, held] : c.archive) expected["COPY/" + name] = held;
    // The copied folder appears in the listing as well. `COPY` fits 8.3 as it is, so it carries no
    // record.
    expected["COPY/"] = {"<dir>", "<none>"};
    EXPECT_EQ(Contents(target.path()), expected);
  }
}

// The first file is read-only when the second one maps to the same `Annual_R.doc`. Bytes,
// attributes and record are checked together for both files, so a mix of the two under one name
// cannot pass.
TEST_F(SharedNamesTest, LongToShortKeepsProtectedEntriesUnderTheirOwnNames) {
  MakeDirs(OnC("Desk"));
  WriteFile(OnC("Desk/Annual Report 1.doc"), "one");
  WriteFile(OnC("Desk/Annual Report 2.doc"), "two");
  SetAttributes("C:\\Desk\\Annual Report 1.doc", kAttrReadOnly);
  SetAttributes("C:\\Desk\\Annual Report 2.doc", kAttrHidden | kAttrArchived);
  ASSERT_EQ(CopyEntry(*host, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1), 1u);
  EXPECT_EQ(ReadFile(OnD("DESKTOP/Annual_R.doc")), "one");
  EXPECT_EQ(Attributes("D:\\DESKTOP\\Annual_R.doc"), kAttrReadOnly);
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Annual_R.doc")), "Annual Report 1.doc");
  EXPECT_EQ(ReadFile(OnD("DESKTOP/Annual_R.1")), "two");
  EXPECT_EQ(Attributes("D:\\DESKTOP\\Annual_R.1"), kAttrHidden | kAttrArchived);
  EXPECT_EQ(RecordedLongName(OnD("DESKTOP/Annual_R.1")), "Annual Report 2.doc");
}

// In this direction an entry first tries its recorded long name, then its own name, and is
// numbered only when both are given. B.TXT shows the second step: `Same Name.txt` went to A.TXT,
// so it stays `B.TXT`.
TEST_F(SharedNamesTest, ShortToLongTwoRecordsOfOneNameKeepBothEntries) {
  // Files: two records of one long name; a record taking the name of a later plain file.
  MakeDirs(OnD("SRC"));
  WriteFile(OnD("SRC/A.TXT"), "a");
  WriteFile(OnD("SRC/B.TXT"), "b");
  WriteFile(OnD("SRC/C.TXT"), "c");
  WriteFile(OnD("SRC/D.TXT"), "d");
  // The records are planted as raw attributes on the Linux side, which allows two files in one
  // folder to claim the same long name.
  SetXattr(OnD("SRC/A.TXT"), copytest::kLongNameXattr, LongNameValue("Same Name.txt"));
  SetXattr(OnD("SRC/B.TXT"), copytest::kLongNameXattr, LongNameValue("Same Name.txt"));
  // The record differs from `D.TXT` only in case, which counts as the same name. D.TXT has no
  // record to fall back on, so it ends as `D.1`.
  SetXattr(OnD("SRC/C.TXT"), copytest::kLongNameXattr, LongNameValue("d.txt"));
  // Folders: two records of one long name; a record taking a later folder's 8.3 name; a
  // folder whose record and own name were both given (to DIR1 and to CC.TXT's record), so it
  // is numbered.
  MakeDirs(OnD("SRC/DIR1"));
  MakeDirs(OnD("SRC/DIR2"));
  MakeDirs(OnD("SRC/DIR3"));
  MakeDirs(OnD("SRC/DIR4"));
  MakeDirs(OnD("SRC/DIR5"));
  WriteFile(OnD("SRC/CC.TXT"), "cc");
  SetXattr(OnD("SRC/CC.TXT"), copytest::kLongNameXattr, LongNameValue("dir5"));
  SetXattr(OnD("SRC/DIR5"), copytest::kLongNameXattr, LongNameValue("Same Folder"));
  WriteFile(OnD("SRC/DIR1/F.TXT"), "1");
  WriteFile(OnD("SRC/DIR2/F.TXT"), "2");
  WriteFile(OnD("SRC/DIR3/F.TXT"), "3");
  WriteFile(OnD("SRC/DIR4/F.TXT"), "4");
  SetXattr(OnD("SRC/DIR1"), copytest::kLongNameXattr, LongNameValue("Same Folder"));
  SetXattr(OnD("SRC/DIR2"), copytest::kLongNameXattr, LongNameValue("Same Folder"));
  SetXattr(OnD("SRC/DIR3"), copytest::kLongNameXattr, LongNameValue("dir4"));
  // DIR3 and DIR4 carry each other's names. DIR3 goes to `dir4`, which leaves `DIR3` free for
  // DIR4; the bytes 3 and 4 in F.TXT prove that the folders were swapped and not merged.
  SetXattr(OnD("SRC/DIR4"), copytest::kLongNameXattr, LongNameValue("DIR3"));
  ASSERT_EQ(CopyEntry(*host, "D:\\SRC", "C:\\", "Back", nullptr, 1), 1u);
  // An entry that could not take its recorded name still keeps the record: `B.TXT`, `DIR2` and
  // `DIR5.1` hold the long name they lost to another entry.
  EXPECT_EQ(Contents(OnC("Back")), (std::map<std::string, Held>{
                                       {"Same Name.txt", {"a", "Same Name.txt"}},
                                       {"B.TXT", {"b", "Same Name.txt"}},
                                       {"d.txt", {"c", "d.txt"}},
                                       {"D.1", {"d", "<none>"}},
                                       {"Same Folder/", {"<dir>", "Same Folder"}},
                                       {"Same Folder/F.TXT", {"1", "<none>"}},
                                       {"DIR2/", {"<dir>", "Same Folder"}},
                                       {"DIR2/F.TXT", {"2", "<none>"}},
                                       {"dir4/", {"<dir>", "dir4"}},
                                       {"dir4/F.TXT", {"3", "<none>"}},
                                       {"DIR3/", {"<dir>", "DIR3"}},
                                       {"DIR3/F.TXT", {"4", "<none>"}},
                                       {"dir5", {"cc", "dir5"}},
                                       {"DIR5.1/", {"<dir>", "Same Folder"}},
                                   }));
}

TEST_F(SharedNamesTest, AFileIsPassedOverWithANoteWhenTheNumberedNamesRunOut) {
  // `Report ANNNNN.doc` all map to `Report_A.doc`, whose sequence holds 10,000 names: the
  // 10,001st such file finds none.
  MakeDirs(OnC("Many"));
  // The loop runs to 10000 inclusive and so makes 10,001 files, A10000 to A20000. With five digits
  // in each name, order by name equals order by number, and file i is expected to get number i of
  // the sequence.
  for (int i = 0; i <= 10000; ++i) {
    // The bytes are the index, so the checks below can tell which source file landed under a
    // numbered name.
    WriteFile(OnC("Many/Report A" + std::to_string(10000 + i) + ".doc"), std::to_string(i));
  }
  std::vector<std::string> notes;
  // Passes host calls through and keeps only the trace notes, which are the sole sign of a file
  // left out. It holds references to the host and the vector, so both must outlive it.
  class NoteCatcher : public ForwardingHost {
   public:
    NoteCatcher(Host& target, std::vector<std::string>* notes)
        : ForwardingHost(target), notes_(notes) {}
    void HostTraceNote(const char* text) override { notes_->push_back(text); }

   private:
    std::vector<std::string>* notes_;
  } catcher(*host, &notes);
  // A file left out for want of a name does not fail the copy: the result is still 1.
  ASSERT_EQ(CopyEntry(catcher, "C:\\Many", "D:\\", "MANY", nullptr, 1), 1u);
  EXPECT_EQ(TreeOfD("MANY").size(), 10000u);
  EXPECT_EQ(ReadFile(OnD("MANY/Report_A.doc")), "0");
  EXPECT_EQ(ReadFile(OnD("MANY/Report_A.999")), "999");
  // From 1000 on the extension has no room for the number, so the thousands digit replaces the
  // last character of the full base: `Report_A` becomes `Report_1`, with `000` as the extension.
  EXPECT_EQ(ReadFile(OnD("MANY/Report_1.000")), "1000");
  EXPECT_EQ(ReadFile(OnD("MANY/Report_9.999")), "9999");
  EXPECT_EQ(RecordedLongName(OnD("MANY/Report_9.999")), "Report A19999.doc");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(
      notes[0],
      "C:\\Many\\Report A20000.doc passed over: every numbered name of Report_A.doc is taken");
}

// Numbers 1 to 999 replace the extension without padding. From 1000 the last three digits fill the
// extension and the thousands digit overwrites the end of the base, so 1000 turns `MYDIR.TXT` into
// `MYDI1.000`. Number 0 stands for the name itself.
TEST(ShortNameSequenceTest, NumbersAsTheDirectoryNumberingDoes) {
  const std::vector<std::pair<std::uint32_t, const char*>> cases = {{0, "MYDIR.TXT"},
                                                                    {1, "MYDIR.1"},
                                                                    {999, "MYDIR.999"},
                                                                    {1000, "MYDI1.000"},
                                                                    {9999, "MYDI9.999"}};
  // Eight characters, a dot, three characters and the terminator.
  char out[13];
  for (const auto& [number, name] : cases) {
    ASSERT_TRUE(copying::NumberedShortName("MYDIR.TXT", number, out)) << number;
    EXPECT_STREQ(out, name);
  }
  // A name without an extension gets no dot at number 0; the dot comes only with a real number, as
  // in `TRAVEL_P.12`.
  ASSERT_TRUE(copying::NumberedShortName("TRAVEL_P", 0, out));
  EXPECT_STREQ(out, "TRAVEL_P");
  ASSERT_TRUE(copying::NumberedShortName("TRAVEL_P", 12, out));
  EXPECT_STREQ(out, "TRAVEL_P.12");
  // 9999 is the last number, as only one digit may move into the base.
  EXPECT_FALSE(copying::NumberedShortName("MYDIR.TXT", 10000, out));
  // The base is empty, so there is no character for the thousands digit to replace and the
  // sequence ends after 999.
  EXPECT_FALSE(copying::NumberedShortName(".pro", 1000, out));
}

TEST_F(SharedNamesTest, GivenNamesMatchAsTheHostMatchesNames) {
  // Code page 932 makes the host see double-byte characters, which the checks on the 0x83 names
  // depend on.
  auto h932 = testing::MakeHost({"VYR_DRIVE_C=" + longDrive.path(), "VYR_CODEPAGE=932"});
  copying::GivenNames given(*h932);
  EXPECT_FALSE(given.Contains("a.txt"));
  ASSERT_TRUE(given.Add("a.txt"));
  // A dot at the end does not count when names are matched, so this one is found again as `NAME`.
  ASSERT_TRUE(given.Add("Name."));
  // ア is 0x83 0x41: its second byte is not the letter A, so ヂ (0x83 0x61) is another name.
  ASSERT_TRUE(given.Add("\x83\x41.txt"));
  EXPECT_TRUE(given.Contains("A.TXT"));
  EXPECT_TRUE(given.Contains("NAME"));
  EXPECT_TRUE(given.Contains("\x83\x41.TXT"));
  EXPECT_FALSE(given.Contains("\x83\x61.txt"));
  // Enough names to show that the set still finds entries as it fills up, and that it does not
  // begin to report names it was never given.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(given.Add(("file " + std::to_string(i)).c_str()));
  EXPECT_TRUE(given.Contains("FILE 4999"));
  EXPECT_FALSE(given.Contains("file 5000"));
}

TEST_F(SharedNamesTest, AShortageOfTheGivenNamesFailsTheCopy) {
  MakeDirs(OnC("Desk"));
  WriteFile(OnC("Desk/Annual Report 1.doc"), "one");
  WriteFile(OnC("Desk/Annual Report 2.doc"), "two");
  // A run without faults counts the allocations of this copy; the loop below then fails each of
  // them in turn.
  ASSERT_EQ(CopyEntry(fault, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1), 1u);
  const std::uint64_t allocations = fault.allocCalls();
  bool failedAfterTheFirstFile = false;
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    // A failed copy may leave entries behind, and these would take names in the next round, so
    // every round gets an empty target.
    testing::TempDir target;
    auto h = testing::MakeHost({"VYR_DRIVE_C=" + longDrive.path(), "VYR_DRIVE_D=" + target.path(),
                                "VYR_DRIVE_D_OPTIONS=shortnames"});
    FaultHost shortOfMemory(*h);
    shortOfMemory.FailAllocAt(n);
    const std::uint32_t result =
        CopyEntry(shortOfMemory, "C:\\Desk", "D:\\", "DESKTOP", nullptr, 1);
    // A file whose own buffers cannot be had is passed over, but no copy ever stands where the
    // other report's should: each holds the bytes of the report its record names.
    std::map<std::string, Held> held = Contents(target.path());
    // The outcome of a single round is left open, since it depends on which allocation failed.
    // What must hold in every round is that bytes and record belong to the same report.
    for (const auto& [name, entry] : held) {
      if (entry.longName == "Annual Report 1.doc") {
        EXPECT_EQ(entry.content, "one") << name;
      }
      if (entry.longName == "Annual Report 2.doc") {
        EXPECT_EQ(entry.content, "two") << name;
      }
    }
    // Once the first report is copied, a set that cannot take its name ends the copy: the
    // second report must not go on without knowing that name was given.
    if (result == 0 && held.count("DESKTOP/Annual_R.doc") != 0) failedAfterTheFirstFile = true;
  }
  // Without this check the loop would also pass if no round ever failed between the two files,
  // which is the moment the test is about.
  EXPECT_TRUE(failedAfterTheFirstFile);
}

}  // namespace
}  // namespace vyr
