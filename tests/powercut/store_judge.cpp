/*
 * Judges the archive store of a drive C kept as a directory, by reading its files back and
 * comparing them with the facts recorded before the run. JudgeStore reads the catalogue first,
 * because the record of id 0 found there decides how strictly the archive directory is judged: a
 * new record demands a whole new archive, otherwise the earlier archive or a whole new one will
 * do. The helpers append to one shared list and carry on, so a single call can report several
 * problems. The last three functions build expected bytes for fixed files and a sample catalogue
 * record.
 */
#include "tests/powercut/store_judge.h"

#include <cstdint>

#include "tests/support/store_paths.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_entries.h"

namespace vyr::powercut {
namespace {

using testing::BootFile;
using testing::LeField;
using testing::OriginalArchiveFile;
using testing::ReadFile;
using testing::StoreFile;
using testing::TextField;

// The last text field starts at offset 358 and takes 256 bytes, which ends the record at 614.
constexpr std::size_t kRecord = 614;
// Two path fields of 260 bytes lie at offsets 5 and 265, so an entry ends at 525; its first five
// bytes are not judged.
constexpr std::size_t kEntry = 525;
// The archive directory as the index names it on boot drive C, with its trailing separator.
const std::string kArchiveDir =
    std::string("C:") + layout::kStoreDirectory + "\\" + layout::kOriginalArchive + "\\";

// True when `record` is a whole record of the original archive made by a run.
bool WholeNewRecord(const StoreFacts& facts, const std::string& record) {
  const unsigned month = static_cast<unsigned char>(record[11]);
  // Needs all 614 bytes of a record. Each text field is compared with an optional that holds a
  // value, so a field that yields no text fails like a wrong one. Bytes 6 to 10 and 14 to 16 are
  // not looked at, while a zeroed date fails on month 0.
  return LeField(record, 0, 4) == 0 && record[4] == 'X' && record[5] == 0 &&
         LeField(record, 17, 4) == 0 &&
         TextField(record, 21, 81) == std::optional<std::string>("Originally installed Archive") &&
         TextField(record, 102, 256) == std::optional<std::string>("0X") &&
         TextField(record, 358, 256) == std::optional<std::string>(facts.desktopVyrPath) &&
         month >= 1 && month <= 12 && LeField(record, 12, 2) >= 1980;
}

// kNone stands both for a catalogue without a record of id 0 and for one whose size or last record
// was reported as a problem.
enum class RecordZero { kNone, kOld, kNew };

// Reads a catalogue's bytes: the other records in order and then at most one record of id 0.
// Problems go to `problems` under the name `what`.
RecordZero ReadCatalogue(const StoreFacts& facts, const std::string& bytes, const std::string& what,
                         std::vector<std::string>* problems) {
  const std::size_t others = facts.otherRecords.size();
  // With two other records only 1228 bytes (2 * 614) or 1842 bytes (3 * 614) pass. Returning here
  // keeps the offsets below within the data.
  if (bytes.size() % kRecord != 0 || bytes.size() / kRecord < others ||
      bytes.size() / kRecord > others + 1) {
    problems->push_back(what + " is " + std::to_string(bytes.size()) +
                        " bytes, not the other records and at most one of id 0");
    return RecordZero::kNone;
  }
  for (std::size_t i = 0; i < others; ++i) {
    if (bytes.compare(i * kRecord, kRecord, facts.otherRecords[i]) != 0) {
      problems->push_back(what + ": record " + std::to_string(i) +
                          " is not the earlier record of id " +
                          std::to_string(LeField(facts.otherRecords[i], 0, 4)));
    }
  }
  if (bytes.size() / kRecord == others) {
    if (facts.oldRecord) problems->push_back(what + ": the earlier record of id 0 is lost");
    return RecordZero::kNone;
  }
  const std::string last = bytes.substr(others * kRecord);
  // Equality with the earlier record is tried first, because an earlier record that was itself
  // made by a run can also pass WholeNewRecord.
  if (facts.oldRecord && last == *facts.oldRecord) return RecordZero::kOld;
  if (WholeNewRecord(facts, last)) return RecordZero::kNew;
  problems->push_back(what + ": the last record is neither the earlier record of id 0 nor a " +
                      "whole new one");
  return RecordZero::kNone;
}

// Returns a pointer into facts.keys, not to a copy: JudgeIndex compares that address with the
// element at the entry's own position to check the order. Null when no key has the path.
const KeyFile* KeyNamed(const StoreFacts& facts, const std::string& vyrPath) {
  for (const KeyFile& key : facts.keys) {
    if (key.vyrPath == vyrPath) return &key;
  }
  return nullptr;
}

// KEYS.$$$ and the copies it names. With `complete`, the index must be whole and name a copy of
// every key file that exists; otherwise only the copies it names are judged, and a named copy
// that is not there is allowed (the earlier archive's copies go before the new ones come).
void JudgeIndex(const std::string& root, const StoreFacts& facts, bool complete,
                std::vector<std::string>* problems) {
  const auto index = ReadFile(OriginalArchiveFile(root, layout::kKeyIndex));
  if (!index) {
    if (complete) problems->push_back("the new record stands but 0X holds no KEYS.$$$");
    return;
  }
  // The index opens with a 2-byte count; a file too short to hold it counts as having no entries.
  const std::size_t count = index->size() >= 2 ? LeField(*index, 0, 2) : 0;
  // For six keys a whole index is 2 + 6 * 525 = 3152 bytes.
  const bool whole = index->size() >= 2 && index->size() == 2 + kEntry * count;
  if (complete && (!whole || count != facts.keys.size())) {
    problems->push_back("KEYS.$$$ is " + std::to_string(index->size()) + " bytes, not " +
                        std::to_string(facts.keys.size()) + " whole entries");
  }
  // Only entries that are both fully present and counted are read, so a cut-off index still has
  // its whole entries judged: 600 bytes give (600 - 2) / 525 = 1.
  const std::size_t entries = index->size() >= 2 ? (index->size() - 2) / kEntry : 0;
  for (std::size_t i = 0; i < entries && i < count; ++i) {
    const std::string entry = index->substr(2 + kEntry * i, kEntry);
    const std::string tag = "KEYS.$$$ entry " + std::to_string(i) + ": ";
    const auto source = TextField(entry, 5, 260);
    const auto archived = TextField(entry, 265, 260);
    const KeyFile* key = source ? KeyNamed(facts, *source) : nullptr;
    if (key == nullptr || !archived) {
      problems->push_back(tag + "not an entry for a key file of the list");
      continue;
    }
    if (complete && i < facts.keys.size() && &facts.keys[i] != key) {
      problems->push_back(tag + "out of the list's order");
    }
    // An empty archive path marks a key file without a copy, which is right when the drive lacks
    // that file.
    if (archived->empty()) {
      if (complete && key->content) problems->push_back(tag + "no copy of " + key->vyrPath);
      continue;
    }
    // A named copy must lie in the archive directory, and its key file must exist, since the
    // content is dereferenced below.
    if (archived->rfind(kArchiveDir, 0) != 0 || !key->content) {
      problems->push_back(tag + "names " + *archived + " for " + key->vyrPath);
      continue;
    }
    const std::string name = archived->substr(kArchiveDir.size());
    const auto copy = ReadFile(OriginalArchiveFile(root, name));
    if (!copy) {
      if (complete) problems->push_back(tag + "names the copy " + name + ", which is not there");
    } else if (*copy != *key->content) {
      problems->push_back(tag + "the copy " + name + " of " + key->vyrPath + " holds " +
                          std::to_string(copy->size()) + " bytes that are not the key file's");
    }
  }
}

// Here `complete` only adds the exact comparison with the present desktop. CONFIG.X and the listed
// desktop entries are demanded in both modes, unlike in JudgeIndex, where the flag says that the
// index must be whole.
void JudgeCopies(const std::string& top, const StoreFacts& facts, bool complete,
                 std::vector<std::string>* problems) {
  const std::string root = top + "/C";
  // A CONFIG.X still in 0X (a run cut right after its swap) is the standing archive's.
  auto config = ReadFile(OriginalArchiveFile(root, layout::kConfigCopy));
  if (!config) config = ReadFile(BootFile(root, layout::kConfigCopy));
  if (config != std::optional<std::string>(facts.configSys)) {
    problems->push_back(config ? "CONFIG.X holds " + std::to_string(config->size()) +
                                     " bytes that are not CONFIG.SYS's"
                               : "the new record stands but CONFIG.X is not there");
  }
  const std::string copyDir = OriginalArchiveFile(root, layout::kDesktopCopy);
  std::vector<std::string> copyProblems;
  // A mapped copy is keyed by its recorded long names, so the lookups below use the same relative
  // paths for both kinds of copy. Trouble in reading those names is gathered in copyProblems and
  // reported at the end.
  const testing::TreeEntries copy = facts.mapsNames
                                        ? testing::EntriesByLongName(copyDir, &copyProblems)
                                        : testing::EntriesBelow(copyDir);
  std::size_t missing = 0;
  std::string first;
  for (const auto& [relative, content] : facts.desktopFiles) {
    const auto held = copy.find(relative);
    if (held == copy.end() || held->second.kind != testing::TreeEntry::Kind::kFile ||
        held->second.bytes != content) {
      // The old value of the counter is tested, so only the first missing entry is kept for the
      // message.
      if (missing++ == 0) first = relative;
    }
  }
  for (const std::string& dir : facts.desktopDirs) {
    const auto held = copy.find(dir);
    if (held == copy.end() || held->second.kind != testing::TreeEntry::Kind::kDirectory) {
      if (missing++ == 0) first = dir + "/";
    }
  }
  if (missing != 0) {
    problems->push_back("the desktop copy lacks " + std::to_string(missing) + " of " +
                        std::to_string(facts.desktopFiles.size() + facts.desktopDirs.size()) +
                        " entries whole (first " + first + ")");
  }
  // After a run that succeeded, the copy is the desktop as it stands (a probe file that a cut
  // left in it included), entry for entry.
  if (complete) {
    const testing::TreeEntries desktop =
        testing::EntriesBelow(top + "/" + facts.desktopLinuxRelative);
    for (const std::string& p : testing::CompareTrees(desktop, copy)) copyProblems.push_back(p);
  }
  for (const std::string& p : copyProblems) problems->push_back("the desktop copy: " + p);
}

// A whole recovery line: three spaces, the digit 0, a text without CR, LF or zero bytes, CR LF.
bool WholeLine(const std::string& line) {
  // The shortest line is seven bytes: four of prefix, one of text, CR LF. The first CR, LF or zero
  // byte must be the closing CR, so in a 7-byte line it is found at 5. The explicit length 3 keeps
  // the zero byte in the search set.
  return line.size() > 6 && line.compare(0, 4, "   0") == 0 &&
         line.compare(line.size() - 2, 2, "\r\n") == 0 &&
         line.find_first_of(std::string("\r\n\0", 3)) == line.size() - 2;
}

// An absent file is a problem only when `required`; one that is there must match byte for byte at
// any moment.
void JudgeFixedFile(const std::string& path, const std::string& name, const std::string& whole,
                    bool required, std::vector<std::string>* problems) {
  const auto bytes = ReadFile(path);
  if (!bytes) {
    if (required) problems->push_back(name + " is not there");
  } else if (*bytes != whole) {
    problems->push_back(name + " is there but not whole (" + std::to_string(bytes->size()) +
                        " bytes)");
  }
}

}  // namespace

std::vector<std::string> JudgeStore(const std::string& top, const StoreFacts& facts,
                                    Moment moment) {
  const std::string root = top + "/C";
  std::vector<std::string> problems;
  const bool complete = moment == Moment::kComplete;
  RecordZero zero = RecordZero::kNone;
  const auto catalogue = ReadFile(StoreFile(root, layout::kCatalogue));
  const auto backup = ReadFile(StoreFile(root, layout::kCatalogueTemporary));
  if (catalogue) {
    zero = ReadCatalogue(facts, *catalogue, "ARCHIVES.$$$", &problems);
  } else if (!backup) {
    problems.push_back("neither ARCHIVES.$$$ nor ARCHIVES.BAK: the catalogue is lost");
  } else {
    if (complete) problems.push_back("no ARCHIVES.$$$ after a run that succeeded");
    zero = ReadCatalogue(facts, *backup, "ARCHIVES.BAK (in place of a missing ARCHIVES.$$$)",
                         &problems);
    // With the catalogue gone, a backup holding only the earlier record is not enough: it must
    // already carry the new one.
    if (zero != RecordZero::kNew) {
      problems.push_back("ARCHIVES.$$$ is missing and ARCHIVES.BAK does not hold the new record");
    }
  }
  if (complete) {
    if (zero != RecordZero::kNew) problems.push_back("the new record of id 0 is not stored");
    if (backup) problems.push_back("ARCHIVES.BAK is left after a run that succeeded");
  }

  // Decided by the record and not by the moment, so a cut that comes after the new record is
  // stored is held to a whole index too.
  const bool archiveWhole = zero == RecordZero::kNew;
  JudgeIndex(root, facts, archiveWhole, &problems);
  if (archiveWhole) {
    JudgeCopies(top, facts, complete, &problems);
  } else {
    // The earlier record (or none) stands: so does the earlier archive, or the new one whole.
    const std::string archive = OriginalArchiveFile(root, "");
    // On a first run there is no earlier archive, and then the directory must not exist at all.
    const bool earlierStands =
        facts.earlierArchive
            ? testing::EntriesBelow(archive) == *facts.earlierArchive &&
                  ReadFile(BootFile(root, layout::kConfigCopy)) == facts.earlierConfigCopy
            : !testing::Exists(archive);
    // Judging the directory as a new archive uses a scratch list, because its findings count only
    // if the earlier archive does not stand either.
    std::vector<std::string> asNew;
    JudgeIndex(root, facts, true, &asNew);
    JudgeCopies(top, facts, false, &asNew);
    if (!earlierStands && !asNew.empty()) {
      std::string why;
      for (const std::string& p : asNew) why += (why.empty() ? "" : "; ") + p;
      problems.push_back("neither archive stands whole: 0X is not the earlier archive, and as "
                         "the new one: " + why);
    }
  }

  JudgeFixedFile(StoreFile(root, layout::kDefaultKeyList), "VYR.KEY", DefaultKeyList(), complete,
                 &problems);
  JudgeFixedFile(BootFile(root, layout::kControlFile), "ARCHBASE.$$$", ControlBlock(), complete,
                 &problems);

  const auto line = ReadFile(BootFile(root, layout::kRecoveryMenu));
  if (!line) {
    // After a cut the file may be absent only if there was none before the run.
    if (complete || facts.oldMenuLine) problems.push_back("ALTF1MID.SCR is not there");
  } else if (!WholeLine(*line) && line != facts.oldMenuLine) {
    problems.push_back("ALTF1MID.SCR holds " + std::to_string(line->size()) +
                       " bytes that are neither the earlier line nor a whole one");
  }
  return problems;
}

std::string DefaultKeyList() {
  // Each of the six lines ends in CR LF, the last included: 17 + 20 + 23 + 24 + 25 + 24 = 133
  // bytes.
  return "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:C:\\CONFIG.SYS\r\n"
         "KEYFILE:C:\\STARTUP.CMD\r\nKEYFILE:C:\\AUTOEXEC.BAT\r\nKEYFILE:C:\\VYRINIT.CMD\r\n";
}

std::string ControlBlock() {
  std::string block(512, '\0');
  // The path is exactly 15 characters long, so the replacement leaves the block at 512 bytes and
  // later offsets in place.
  block.replace(6, 15, "C:\\VYR\\ARCHIVES");
  // The length 4 is given because the literal begins with zero bytes; without it the string would
  // be empty and the block would shrink.
  block.replace(211, 4, std::string("\x00\x00\x20\x41", 4));
  block[215] = 3;
  return block;
}

// The label must fit the 81 bytes between offsets 21 and 102. The zero fill pads what the text
// fields leave free.
std::string OtherRecord(unsigned id, const std::string& label) {
  std::string record(kRecord, '\0');
  // Lowest byte first: id 3 becomes 03 00 00 00.
  for (std::size_t i = 0; i < 4; ++i) record[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
  record[4] = 'X';
  // These eight bytes fill offsets 6 to 13, so the month lands at 11 and the year at 12, low byte
  // first: 0x07D1 is 2001.
  const unsigned char created[] = {10, 20, 30, 40, 5, 6, 0xD1, 0x07};  // 10:20:30.40, 5 June 2001
  for (std::size_t i = 0; i < sizeof created; ++i) record[6 + i] = static_cast<char>(created[i]);
  record.replace(21, label.size(), label);
  const std::string dir = std::to_string(id) + "X";
  record.replace(102, dir.size(), dir);
  record.replace(358, 10, "C:\\Desktop");
  return record;
}

}  // namespace vyr::powercut
