// The power-cut test's judge on stores that the real vyr-mkarchive leaves on a temporary drive:
// a sound store passes at both moments, and each kind of damage a cut can leave is named.
#include "tests/powercut/store_judge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "tests/powercut/drive_layout.h"
#include "tests/powercut/processes.h"
#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Relative to drive C, as Put, Remove and Bytes expect their paths.
constexpr const char* kCatalogue = "VYR/ARCHIVES/ARCHIVES.$$$";

// A drive laid out and, `runs` times, run on by the tool; the desktop changes between a first
// and a second run, so that the earlier copy holds what the desktop no longer does.
struct RunDrive {
  // `dir` is declared before `top` and `root`, so it is already built when they take their paths
  // from it. With `runs` 0 the drive is laid out but the tool is never started.
  explicit RunDrive(int runs, DesktopPlace place = DesktopPlace::kBootDrive)
      : top(dir.path()), root(dir / "C") {
    facts = LayOutDrive(top, place);
    for (int i = 0; i < runs; ++i) {
      // Just before the last of several runs, the store left by the run before it is recorded as
      // the earlier one. This must come before the tool starts again, since that run replaces
      // these files.
      if (i == runs - 1 && runs > 1) {
        // Skips the two records of other ids, 2 * 614 = 1228 bytes, and keeps the record of id 0
        // behind them. The run before must have left a catalogue.
        facts.oldRecord = ReadFile(root + "/" + kCatalogue)->substr(2 * 614);
        facts.oldMenuLine = ReadFile(root + "/VYR/BOOT/ALTF1MID.SCR");
        facts.earlierArchive = testing::EntriesBelow(root + "/VYR/ARCHIVES/0X");
        facts.earlierConfigCopy = ReadFile(root + "/VYR/BOOT/CONFIG.X");
        ChangeDesktop(top, &facts);
      }
      // A failed run marks the test as failed but does not stop the constructor, so the drive is
      // still handed to the test.
      EXPECT_EQ(WaitExit(Start({VYR_MKARCHIVE}, DriveEnvironment(top, facts, false), "")), 0);
    }
  }
  // Replaces a file's bytes on drive C, whatever its permissions.
  void Put(const std::string& relative, const std::string& bytes) const {
    // The result is ignored: the call fails when the file does not exist yet, as when a case adds
    // a new file, and the write that follows creates it.
    chmod((root + "/" + relative).c_str(), 0644);
    WriteFile(root + "/" + relative, bytes);
  }
  // Const like Put, because only the disk changes and not the struct; the damage functions can
  // therefore work on a const drive.
  void Remove(const std::string& relative) const { unlink((root + "/" + relative).c_str()); }
  // A missing file reads as an empty string, so callers cannot tell the two apart.
  std::string Bytes(const std::string& relative) const {
    return ReadFile(root + "/" + relative).value_or("");
  }

  testing::TempDir dir;
  std::string top;   // holds the drives
  std::string root;  // drive C
  StoreFacts facts;
};

// A `.LONGNAME` value: type FD FF, the text's length (16 bits, little-endian), the text.
std::string LongNameValue(const std::string& text) {
  // The low length byte goes first: "Project Alpha" has 13 characters and gives FD FF 0D 00 and
  // then the text, 17 bytes in all. The text must be shorter than 65536 bytes.
  return std::string("\xFD\xFF") + static_cast<char>(text.size() & 0xFF) +
         static_cast<char>(text.size() >> 8) + text;
}

// The result is empty exactly when there are no problems, so comparing it with "" prints every
// problem when a test fails.
std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

TEST(StoreJudgeTest, SoundStoresPass) {
  // A drive that was never run on is a valid state after a cut, as a run may be stopped before it
  // writes anything, but it must not pass as a finished run.
  const RunDrive before(0);
  EXPECT_EQ(Joined(JudgeStore(before.top, before.facts, Moment::kCut)), "");
  EXPECT_NE(Joined(JudgeStore(before.top, before.facts, Moment::kComplete)), "");
  for (DesktopPlace place : {DesktopPlace::kBootDrive, DesktopPlace::kLongNameDrive}) {
    // One run leaves a store without earlier facts; two runs fill them in, so the judge also
    // compares against an earlier record and menu line.
    for (int runs : {1, 2}) {
      const RunDrive drive(runs, place);
      const bool mapped = place == DesktopPlace::kLongNameDrive;
      EXPECT_EQ(Joined(JudgeStore(drive.top, drive.facts, Moment::kCut)), "")
          << runs << " runs, mapped " << mapped;
      EXPECT_EQ(Joined(JudgeStore(drive.top, drive.facts, Moment::kComplete)), "")
          << runs << " runs, mapped " << mapped;
    }
  }
}

// One case: a sound store is made by `runs` runs, `damage` alters it, and the judge is asked about
// it at `moment`.
struct Damage {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;  // of the test case
  const char* what;
  int runs;  // before the damage: 1 a first run, 2 a second run over it
  // Gets the finished drive, and can read its facts to put back earlier bytes.
  std::function<void(const RunDrive&)> damage;
  Moment moment;
  const char* found;  // a part of the problem the judge must name; empty: none allowed
  // Last and with a default, so that cases on the boot drive can leave it out.
  DesktopPlace place = DesktopPlace::kBootDrive;
};

class StoreJudgeDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(StoreJudgeDamageTest, IsNamed) {
  const Damage& d = GetParam();
  const RunDrive drive(d.runs, d.place);
  d.damage(drive);
  const std::string problems = Joined(JudgeStore(drive.top, drive.facts, d.moment));
  // An empty `found` demands no problem at all. Otherwise one matching part is enough, because a
  // single damage can lead the judge to several problems.
  if (std::string(d.found).empty()) {
    EXPECT_EQ(problems, "") << d.what;
  } else {
    EXPECT_NE(problems.find(d.found), std::string::npos) << d.what << ":\n" << problems;
  }
}

// Cases that read oldRecord or oldMenuLine use two runs, since RunDrive records these only before
// a second run.
const Damage kDamages[] = {
    {"EmptyKeyCopy", "an empty key-file copy", 1,
     [](const RunDrive& d) { d.Put("VYR/ARCHIVES/0X/0", ""); }, Moment::kCut,
     "the copy 0 of \\VYR\\VYR.INI holds 0 bytes"},
    {"EmptyCopyUnderTheEarlierRecord",
     "an empty copy named by the index while only the earlier record stands", 2,
     [](const RunDrive& d) {
       // Puts the earlier record back while 0X stays that of the second run, which is the state of
       // a cut between placing the archive and storing its record.
       d.Put(kCatalogue, d.facts.otherRecords[0] + d.facts.otherRecords[1] + *d.facts.oldRecord);
       d.Put("VYR/ARCHIVES/0X/1", "");
     },
     Moment::kCut, "the copy 1 of \\VYR\\VYRSYS.INI holds 0 bytes"},
    {"CopyGoneUnderTheEarlierRecord",
     "a copy the index names is gone while only the earlier record stands", 2,
     [](const RunDrive& d) {
       d.Put(kCatalogue, d.facts.otherRecords[0] + d.facts.otherRecords[1] + *d.facts.oldRecord);
       // The lenient look at the index allows a missing copy, so this must be caught by the
       // comparison with both archives: 0X is no longer the earlier one, nor whole as the new one.
       d.Remove("VYR/ARCHIVES/0X/1");
     },
     Moment::kCut, "neither archive stands whole"},
    {"CopyGoneUnderTheNewRecord", "a copy the index names is gone under the new record", 1,
     [](const RunDrive& d) { d.Remove("VYR/ARCHIVES/0X/1"); }, Moment::kCut,
     "names the copy 1, which is not there"},
    {"NoIndexUnderTheNewRecord", "no index under the new record", 1,
     [](const RunDrive& d) { d.Remove("VYR/ARCHIVES/0X/KEYS.$$$"); }, Moment::kCut,
     "0X holds no KEYS.$$$"},
    {"ShortIndexUnderTheNewRecord", "a short index under the new record", 1,
     [](const RunDrive& d) {
       // 600 bytes hold the count, one whole entry of 525 bytes and 73 bytes of the next.
       d.Put("VYR/ARCHIVES/0X/KEYS.$$$", d.Bytes("VYR/ARCHIVES/0X/KEYS.$$$").substr(0, 600));
     },
     Moment::kCut, "KEYS.$$$ is 600 bytes"},
    {"EmptyConfigCopy", "an empty CONFIG.X", 1,
     [](const RunDrive& d) { d.Put("VYR/BOOT/CONFIG.X", ""); }, Moment::kCut,
     "CONFIG.X holds 0 bytes"},
    {"DesktopFileMissing", "a desktop file missing from the copy", 1,
     [](const RunDrive& d) { d.Remove("VYR/ARCHIVES/0X/DESKTOP/Travel Photos/beach one.jpg"); },
     Moment::kCut, "the desktop copy lacks 1 of 17 entries whole (first Travel Photos/beach"},
    {"EarlierDesktopFileAtTheCut", "a file of an earlier desktop copy while a run goes on", 1,
     [](const RunDrive& d) { d.Put("VYR/ARCHIVES/0X/DESKTOP/earlier.txt", "earlier"); },
     Moment::kCut, ""},
    {"EarlierDesktopFileAfterSuccess",
     "a file of an earlier desktop copy left after a run that succeeded", 1,
     [](const RunDrive& d) { d.Put("VYR/ARCHIVES/0X/DESKTOP/earlier.txt", "earlier"); },
     Moment::kComplete, "the desktop copy: holds in addition 1: earlier.txt"},
    {"EarlierDesktopBytesAfterSuccess",
     "a desktop file with earlier bytes after a run that succeeded", 1,
     [](const RunDrive& d) { d.Put("VYR/ARCHIVES/0X/DESKTOP/readme.txt", "read me\r\n"); },
     Moment::kComplete, "holds other entries in place of 1: readme.txt"},
    {"MappedFileWithoutItsLongName", "a mapped copy of a file that lost its recorded long name", 1,
     [](const RunDrive& d) {
       // The file and its bytes stay; without the attribute it can no longer be found under its
       // long name.
       removexattr((d.root + "/VYR/ARCHIVES/0X/DESKTOP/A_Long_D.tex").c_str(), "user..LONGNAME");
     },
     Moment::kCut, "(first A Long Document Name.text)", DesktopPlace::kLongNameDrive},
    {"MappedFolderGivingATakenLongName",
     "two folders of a mapped copy recording the same long name", 1,
     [](const RunDrive& d) {
       const std::string copy = d.root + "/VYR/ARCHIVES/0X/DESKTOP/";
       // The folder now records a name that another folder of the copy already has.
       testing::SetXattr(copy + "Travel_P", "user..LONGNAME", LongNameValue("Project Alpha"));
     },
     Moment::kCut, "two entries give the long name Project Alpha", DesktopPlace::kLongNameDrive},
    {"EmptyRecoveryMenuFile", "an empty recovery menu file", 1,
     [](const RunDrive& d) { d.Put("VYR/BOOT/ALTF1MID.SCR", ""); }, Moment::kCut,
     "ALTF1MID.SCR holds 0 bytes"},
    {"HalfARecoveryLine", "half a recovery line", 2,
     [](const RunDrive& d) { d.Put("VYR/BOOT/ALTF1MID.SCR", d.facts.oldMenuLine->substr(0, 10)); },
     Moment::kCut, "ALTF1MID.SCR holds 10 bytes"},
    {"EarlierRecoveryLine", "the earlier recovery line after a cut", 2,
     [](const RunDrive& d) { d.Put("VYR/BOOT/ALTF1MID.SCR", *d.facts.oldMenuLine); }, Moment::kCut,
     ""},
    {"RecoveryMenuFileGone", "no recovery menu file where there was one", 2,
     [](const RunDrive& d) { d.Remove("VYR/BOOT/ALTF1MID.SCR"); }, Moment::kCut,
     "ALTF1MID.SCR is not there"},
    {"NoRecoveryMenuFileAfterSuccess", "no recovery menu file after a run that succeeded", 1,
     [](const RunDrive& d) { d.Remove("VYR/BOOT/ALTF1MID.SCR"); }, Moment::kComplete,
     "ALTF1MID.SCR is not there"},
    {"EmptyKeyList", "an empty VYR.KEY", 1,
     [](const RunDrive& d) { d.Put("VYR/ARCHIVES/VYR.KEY", ""); }, Moment::kCut,
     "VYR.KEY is there but not whole (0 bytes)"},
    {"ShortControlFile", "a short ARCHBASE.$$$", 1,
     [](const RunDrive& d) { d.Put("VYR/BOOT/ARCHBASE.$$$", std::string(100, '\0')); },
     Moment::kCut, "ARCHBASE.$$$ is there but not whole (100 bytes)"},
    {"NoCatalogueNoTemporary", "no catalogue and no temporary", 1,
     [](const RunDrive& d) { d.Remove(kCatalogue); }, Moment::kCut, "the catalogue is lost"},
    {"CatalogueWaitingAsTemporary", "the rewritten catalogue waiting as ARCHIVES.BAK", 1,
     [](const RunDrive& d) {
       // The copy is made before the removal, because Bytes would read a removed catalogue as
       // empty.
       d.Put("VYR/ARCHIVES/ARCHIVES.BAK", d.Bytes(kCatalogue));
       d.Remove(kCatalogue);
     },
     Moment::kCut, ""},
    {"CatalogueStillWaitingAfterSuccess",
     "the rewritten catalogue still waiting after a run that succeeded", 1,
     [](const RunDrive& d) {
       // The same state as in the case before, which is allowed after a cut but not after a
       // finished run.
       d.Put("VYR/ARCHIVES/ARCHIVES.BAK", d.Bytes(kCatalogue));
       d.Remove(kCatalogue);
     },
     Moment::kComplete, "no ARCHIVES.$$$ after a run that succeeded"},
    {"EmptyCatalogue", "an empty catalogue", 1, [](const RunDrive& d) { d.Put(kCatalogue, ""); },
     Moment::kCut, "ARCHIVES.$$$ is 0 bytes"},
    {"ChangedOtherRecord", "a changed record of another archive", 1,
     [](const RunDrive& d) {
       std::string bytes = d.Bytes(kCatalogue);
       // Offset 30 lies in the label of the first record. Flipping one bit keeps the size and the
       // id, so only the byte comparison can notice it.
       bytes[30] ^= 1;
       d.Put(kCatalogue, bytes);
     },
     Moment::kCut, "record 0 is not the earlier record of id 3"},
    {"TwoRecordsOfIdZero", "two records of id 0", 2,
     [](const RunDrive& d) { d.Put(kCatalogue, d.Bytes(kCatalogue) + *d.facts.oldRecord); },
     Moment::kCut, "not the other records and at most one of id 0"},
    {"EarlierRecordDroppedAlone", "the earlier record of id 0 dropped without a new one", 2,
     [](const RunDrive& d) {
       // 1228 bytes is a size the judge accepts; the loss shows only because the facts hold an
       // earlier record.
       d.Put(kCatalogue, d.facts.otherRecords[0] + d.facts.otherRecords[1]);
     },
     Moment::kCut, "the earlier record of id 0 is lost"},
    {"TornNewRecord", "a torn new record", 1,
     [](const RunDrive& d) {
       std::string bytes = d.Bytes(kCatalogue);
       // Blanks the start of the third record's label, at 1228 + 21 = 1249, and keeps the file's
       // length. After a single run there is no earlier record it could match instead.
       bytes.replace(2 * 614 + 21, 10, std::string(10, '\0'));
       d.Put(kCatalogue, bytes);
     },
     Moment::kCut, "neither the earlier record of id 0 nor a whole new one"},
    {"EarlierRecordAfterSuccess", "the earlier record still standing after a run that succeeded", 2,
     [](const RunDrive& d) {
       // This state would pass after a cut, since the new archive in 0X is whole; a finished run
       // must also have stored the new record.
       d.Put(kCatalogue, d.facts.otherRecords[0] + d.facts.otherRecords[1] + *d.facts.oldRecord);
     },
     Moment::kComplete, "the new record of id 0 is not stored"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoreJudgeDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& param) {
                           // Names each test after its case instead of its index, as in
                           // Cases/StoreJudgeDamageTest.IsNamed/EmptyKeyCopy.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vyr::powercut
