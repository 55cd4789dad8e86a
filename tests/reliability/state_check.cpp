#include "tests/reliability/state_check.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "tests/support/store_paths.h"

namespace vyr::reliability {
namespace {

namespace fs = std::filesystem;
using testing::BootFile;
using testing::LeField;
using testing::OriginalArchiveFile;
using testing::ReadFile;
using testing::StoreFile;
using testing::TextField;

// The Linux root of the fixture's boot drive.
std::string C(const FixtureDrive& drive) {
  return drive.Root() + "/C";
}

constexpr std::size_t kRecord = 614;
constexpr std::size_t kEntry = 525;

// Problems with `record` as the new record of the original archive.
std::vector<std::string> CheckNewRecord(const FixtureDrive& drive, const std::string& record) {
  std::vector<std::string> problems;
  if (LeField(record, 0, 4) != 0) problems.push_back("new record: archiveId is not 0");
  if (record[4] != 'X') problems.push_back("new record: tag is not X");
  if (record[5] != 0 || LeField(record, 17, 4) != 0)
    problems.push_back("new record: reserved bytes");
  if (TextField(record, 21, 81) != std::optional<std::string>("Originally installed Archive")) {
    problems.push_back("new record: label");
  }
  if (TextField(record, 102, 256) != std::optional<std::string>("0X")) {
    problems.push_back("new record: directoryName");
  }
  // The shell's desktop, or `<boot>\DESKTOP` when the shell could not report one.
  const auto desktop = TextField(record, 358, 256);
  if (desktop != std::optional<std::string>(drive.DesktopVyrPath()) &&
      desktop != std::optional<std::string>("C:\\DESKTOP")) {
    problems.push_back("new record: desktopPath");
  }
  // A date, or all zero when the host could not tell the time (the record starts as zeros).
  const unsigned month = static_cast<unsigned char>(record[11]);
  const bool zero = record.substr(6, 11) == std::string(11, '\0');
  if (!zero && (month < 1 || month > 12 || LeField(record, 12, 2) < 1980)) {
    problems.push_back("new record: created is not a date");
  }
  return problems;
}

// Problems with a file that must hold records 3, 5 and a new 0.
std::vector<std::string> CheckReplacedBytes(const FixtureDrive& drive, const std::string& bytes,
                                            const std::string& what) {
  if (bytes.size() != 3 * kRecord) {
    return {what + " is " + std::to_string(bytes.size()) + " bytes, not 3 whole records"};
  }
  std::vector<std::string> problems;
  if (bytes.substr(0, kRecord) != drive.record3) problems.push_back(what + ": record 3 changed");
  if (bytes.substr(kRecord, kRecord) != drive.record5) {
    problems.push_back(what + ": record 5 changed or out of order");
  }
  for (const std::string& p : CheckNewRecord(drive, bytes.substr(2 * kRecord))) {
    problems.push_back(what + ": " + p);
  }
  return problems;
}

std::string CataloguePath(const FixtureDrive& drive) {
  return StoreFile(C(drive), layout::kCatalogue);
}

std::vector<std::string> CheckCatalogue(const FixtureDrive& drive, int exitCode) {
  const auto catalogue = ReadFile(CataloguePath(drive));
  if (!catalogue) {
    std::vector<std::string> problems = {};
    if (exitCode == 0) problems.push_back("exit code 0 but no catalogue");
    const auto backup = ReadFile(StoreFile(C(drive), layout::kCatalogueTemporary));
    if (!backup) {
      problems.push_back("neither ARCHIVES.$$$ nor ARCHIVES.BAK: the records are lost");
    } else {
      for (const std::string& p : CheckReplacedBytes(drive, *backup, "ARCHIVES.BAK")) {
        problems.push_back(p);
      }
    }
    return problems;
  }
  if (*catalogue == drive.originalCatalogue) {
    if (exitCode == 0) return {"exit code 0 but the catalogue is unchanged"};
    return {};
  }
  return CheckReplacedBytes(drive, *catalogue, "ARCHIVES.$$$");
}

std::vector<std::string> CheckStoreFiles(const FixtureDrive& drive) {
  std::vector<std::string> problems;
  const auto list = ReadFile(StoreFile(C(drive), layout::kDefaultKeyList));
  if (list && *list != DefaultKeyList()) {
    problems.push_back("VYR.KEY is there but not the whole default list (" +
                       std::to_string(list->size()) + " bytes)");
  }
  const auto control = ReadFile(BootFile(C(drive), layout::kControlFile));
  if (control) {
    std::string expected(512, '\0');
    expected.replace(6, 15, "C:\\VYR\\ARCHIVES");
    expected.replace(211, 4, std::string("\x00\x00\x20\x41", 4));
    expected[215] = 3;
    if (*control != expected) {
      problems.push_back("ARCHBASE.$$$ is there but not the whole control block (" +
                         std::to_string(control->size()) + " bytes)");
    }
  }
  return problems;
}

// Problems with KEYS.$$$ after a successful run. A shortage while the lists are read may leave
// out a list or a line (the lists are then read without it), so the entries are the key paths
// of the default list in order, some possibly missing. Sets *configSysListed.
std::vector<std::string> CheckKeyIndex(const FixtureDrive& drive, bool* configSysListed) {
  const auto index = ReadFile(OriginalArchiveFile(C(drive), layout::kKeyIndex));
  const auto& keys = FixtureKeyPaths();
  *configSysListed = false;
  if (!index) return {"exit code 0 but no KEYS.$$$"};
  const std::size_t count = index->size() >= 2 ? LeField(*index, 0, 2) : 0;
  if (index->size() != 2 + kEntry * count || count > keys.size()) {
    return {"KEYS.$$$ is " + std::to_string(index->size()) + " bytes with a count of " +
            std::to_string(count)};
  }
  std::vector<std::string> problems;
  std::vector<std::string> used;
  std::size_t next = 0;  // the key path the next entry may stand for, at the earliest
  for (std::size_t i = 0; i < count; ++i) {
    const std::string entry = index->substr(2 + kEntry * i, kEntry);
    if (entry == std::string(kEntry, '\0')) continue;  // no free name was found
    const std::string tag = "KEYS.$$$ entry " + std::to_string(i) + ": ";
    const auto source = TextField(entry, 5, 260);
    const auto archived = TextField(entry, 265, 260);
    std::size_t k = next;
    while (k < keys.size() && source != std::optional<std::string>(keys[k].vyrPath)) ++k;
    if (k == keys.size()) {
      problems.push_back(tag + "sourcePath is not a key path in list order");
      continue;
    }
    next = k + 1;
    if (k == 2) *configSysListed = true;
    if (!archived) {
      problems.push_back(tag + "archivedPath is not terminated");
      continue;
    }
    if (archived->empty()) continue;  // the copy failed: allowed
    const std::string prefix = "C:\\VYR\\ARCHIVES\\0X\\";
    if (archived->compare(0, prefix.size(), prefix) != 0) {
      problems.push_back(tag + "archivedPath outside 0X: " + *archived);
      continue;
    }
    const std::string name = archived->substr(prefix.size());
    if (std::find(used.begin(), used.end(), name) != used.end()) {
      problems.push_back(tag + "archivedPath " + name + " is also another entry's copy");
    }
    used.push_back(name);
    const auto copy = ReadFile(OriginalArchiveFile(C(drive), name));
    if (!keys[k].exists) {
      problems.push_back(tag + "a copy is recorded for a key file that does not exist");
    } else if (copy != std::optional<std::string>(keys[k].content)) {
      problems.push_back(tag + "the copy " + name + " does not hold the key file's bytes");
    }
  }
  return problems;
}

// Every regular file below `root` as its content, sorted.
std::vector<std::string> ContentsBelow(const std::string& root) {
  std::vector<std::string> contents;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) contents.push_back(ReadFile(it->path().string()).value_or(""));
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

std::vector<std::string> Distinct(std::vector<std::string> sorted) {
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

// CONFIG.X of the archive that stands: one on its way in 0X (a run cut after its swap) is it.
std::optional<std::string> StandingConfigCopy(const FixtureDrive& drive) {
  const auto pending = ReadFile(OriginalArchiveFile(C(drive), layout::kConfigCopy));
  return pending ? pending : ReadFile(BootFile(C(drive), layout::kConfigCopy));
}

std::vector<std::string> CheckCopies(const FixtureDrive& drive) {
  std::vector<std::string> problems;
  if (StandingConfigCopy(drive) != std::optional<std::string>(FixtureKeyPaths()[2].content)) {
    problems.push_back("exit code 0 but CONFIG.X is not a copy of CONFIG.SYS");
  }
  const std::string copy = drive.DesktopCopyDir();
  if (!MapsNames(drive.layout())) {
    for (const auto& [relative, content] : drive.desktopFiles) {
      if (ReadFile(copy + "/" + relative) != std::optional<std::string>(content)) {
        problems.push_back("exit code 0 but the desktop copy lacks " + relative);
      }
    }
    // Nor may it hold a file that the desktop does not (an earlier copy's). A folder may stay
    // empty: one that holds entries no search shows cannot be removed.
    const testing::TreeEntries desktop = testing::EntriesBelow(drive.DesktopDir());
    for (const auto& [relative, entry] : testing::EntriesBelow(copy)) {
      if (entry.kind != testing::TreeEntry::Kind::kDirectory && !desktop.contains(relative)) {
        problems.push_back("exit code 0 but the desktop copy holds " + relative +
                           ", which the desktop does not");
      }
    }
    return problems;
  }
  // A mapped copy passes over a file it cannot copy (the tree copy still succeeds); what the
  // copy holds must come from the desktop as it stands (a probe file the run could not delete
  // included).
  const std::vector<std::string> source = Distinct(ContentsBelow(drive.DesktopDir()));
  const std::vector<std::string> held = Distinct(ContentsBelow(copy));
  if (!std::includes(source.begin(), source.end(), held.begin(), held.end())) {
    problems.push_back("the mapped desktop copy holds files the desktop does not");
  }
  return problems;
}

// A well-formed recovery line: "   0", text without CR, LF or zero bytes, CR LF.
bool WellFormedLine(const std::string& line) {
  return line.size() > 6 && line.compare(0, 4, "   0") == 0 &&
         line.compare(line.size() - 2, 2, "\r\n") == 0 &&
         line.find_first_of(std::string("\r\n\0", 3)) == line.size() - 2;
}

// A prefix (possibly empty) of some well-formed line.
bool LinePrefix(const std::string& line) {
  if (line.size() >= 6 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
    return WellFormedLine(line);
  }
  const std::string head = "   0";
  if (line.compare(0, std::min(line.size(), head.size()), head, 0,
                   std::min(line.size(), head.size())) != 0) {
    return false;
  }
  const std::size_t bad = line.find_first_of(std::string("\n\0", 2));
  const std::size_t cr = line.find('\r');
  return bad == std::string::npos && (cr == std::string::npos || cr == line.size() - 1);
}

std::vector<std::string> CheckRecoveryLine(const FixtureDrive& drive,
                                           const RunExpectations& expect) {
  const auto line = ReadFile(BootFile(C(drive), layout::kRecoveryMenu));
  const bool mustBeWhole = expect.exitCode == 0 && !expect.recoveryStepFaulted;
  if (mustBeWhole) {
    if (!line || !WellFormedLine(*line) || *line == drive.originalRecoveryLine) {
      return {"exit code 0 but the recovery line is not a new whole line"};
    }
    return {};
  }
  if (!line) return {};
  if (drive.hadRecoveryLine && *line == drive.originalRecoveryLine) return {};
  if (!LinePrefix(*line)) return {"the recovery file holds something other than a line"};
  return {};
}

}  // namespace

std::size_t MissingDesktopFiles(const FixtureDrive& drive) {
  const std::vector<std::string> held = Distinct(ContentsBelow(drive.DesktopCopyDir()));
  std::size_t missing = 0;
  for (const auto& file : drive.desktopFiles) {
    if (!std::binary_search(held.begin(), held.end(), file.second)) ++missing;
  }
  return missing;
}

std::vector<std::string> CheckDesktopCopyIsTheDesktop(const FixtureDrive& drive) {
  std::vector<std::string> problems;
  const testing::TreeEntries copy =
      MapsNames(drive.layout()) ? testing::EntriesByLongName(drive.DesktopCopyDir(), &problems)
                                : testing::EntriesBelow(drive.DesktopCopyDir());
  for (const std::string& p :
       testing::CompareTrees(testing::EntriesBelow(drive.DesktopDir()), copy)) {
    problems.push_back(p);
  }
  for (std::string& p : problems) p = "the desktop copy: " + p;
  return problems;
}

bool CatalogueMissing(const FixtureDrive& drive) {
  return !testing::Exists(CataloguePath(drive));
}

std::vector<std::string> CheckCopiesNotMade(const FixtureDrive& drive) {
  std::vector<std::string> problems;
  if (ReadFile(BootFile(C(drive), layout::kConfigCopy)) != drive.earlierConfigCopy) {
    problems.push_back(drive.earlierConfigCopy ? "CONFIG.X is not the earlier copy"
                                               : "CONFIG.X was written");
  }
  if (testing::Exists(drive.DesktopCopyDir()) &&
      testing::EntriesBelow(drive.DesktopCopyDir()) != drive.earlierDesktopCopy) {
    problems.push_back("the desktop was copied");
  }
  return problems;
}

std::vector<std::string> CheckEarlierArchiveStands(const FixtureDrive& drive) {
  std::vector<std::string> problems;
  const std::string archive = drive.OnC("VYR/ARCHIVES/0X");
  if (!HasEarlierArchive(drive.layout())) {
    if (testing::Exists(archive)) problems.push_back("0X stands, where there was none");
  } else if (testing::EntriesBelow(archive) != drive.earlierArchive) {
    problems.push_back("0X is not the earlier archive entry for entry");
  }
  if (ReadFile(BootFile(C(drive), layout::kConfigCopy)) != drive.earlierConfigCopy) {
    problems.push_back(drive.earlierConfigCopy ? "CONFIG.X is not the earlier copy"
                                               : "CONFIG.X was written");
  }
  return problems;
}

std::vector<std::string> CheckNewArchiveStands(const FixtureDrive& drive) {
  bool configSysListed = false;
  std::vector<std::string> problems = CheckKeyIndex(drive, &configSysListed);
  if (configSysListed) {
    const std::vector<std::string> copies = CheckCopies(drive);
    problems.insert(problems.end(), copies.begin(), copies.end());
  } else {
    for (const std::string& p : CheckCopiesNotMade(drive)) {
      problems.push_back(p + " although CONFIG.SYS was not listed");
    }
  }
  return problems;
}

// Exactly one whole archive stands: the earlier one, or (once the swap is done) the new one.
std::vector<std::string> CheckOneWholeArchive(const FixtureDrive& drive) {
  const std::vector<std::string> earlier = CheckEarlierArchiveStands(drive);
  if (earlier.empty()) return {};
  const std::vector<std::string> fresh = CheckNewArchiveStands(drive);
  if (fresh.empty()) return {};
  return {"neither archive stands whole: as the earlier one, " + Join(earlier) +
          "; as the new one, " + Join(fresh)};
}

std::vector<std::string> CheckAfterRun(const FixtureDrive& drive, const RunExpectations& expect) {
  std::vector<std::string> problems = CheckCatalogue(drive, expect.exitCode);
  auto add = [&problems](const std::vector<std::string>& more) {
    problems.insert(problems.end(), more.begin(), more.end());
  };
  add(CheckStoreFiles(drive));
  const bool workingLeft = testing::Exists(drive.OnC("VYR/ARCHIVES/0$"));
  if (expect.crashed) {
    add(CheckOneWholeArchive(drive));
  } else if (expect.exitCode == 0) {
    // The earlier archive may wait in the working directory when its removal failed; the next
    // run removes it.
    add(CheckNewArchiveStands(drive));
  } else if (CatalogueMissing(drive)) {
    // The rewrite stopped with the new record alone in ARCHIVES.BAK, which the next run puts
    // in place: the new archive stays with it.
    add(CheckNewArchiveStands(drive));
  } else {
    // A failed run leaves the earlier archive as it was and nothing of its own.
    add(CheckEarlierArchiveStands(drive));
    if (workingLeft) problems.push_back("the working directory 0$ is left");
  }
  add(CheckRecoveryLine(drive, expect));
  add(drive.CheckOutsideUntouched());
  return problems;
}

std::string Join(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
  return text;
}

}  // namespace vyr::reliability
