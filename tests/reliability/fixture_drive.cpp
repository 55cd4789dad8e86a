#include "tests/reliability/fixture_drive.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "store/key_index.h"

namespace vyr::reliability {
namespace {

using testing::MakeDirs;
using testing::SetXattr;
using testing::WriteFile;

constexpr long kSentinelMtime = 946684800;  // a fixed moment the sweeps must not change
const char kSentinelText[] = "outside the drives: never read, never written";

void PutLe(std::string& bytes, std::size_t offset, unsigned value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void PutText(std::string& bytes, std::size_t offset, const std::string& text) {
  bytes.replace(offset, text.size(), text);
}

// An attribute word given the way the host keeps it: the word, and no write bits on a
// read-only file.
void SetAttributeWord(const std::string& path, const char* word) {
  SetXattr(path, "user.DOSATTRIB", word);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (std::strtoul(word, nullptr, 16) & 1))
    chmod(path.c_str(), 0444);
}

void MakeReadOnly(const std::string& path) {
  SetAttributeWord(path, "0x21");
}

// A `.LONGNAME` value as the host keeps it: type FD FF, the text's length (16 bits,
// little-endian), the text.
std::string LongNameValue(const std::string& text) {
  std::string value = "\xFD\xFF";
  value += static_cast<char>(text.size() & 0xFF);
  value += static_cast<char>(text.size() >> 8);
  return value + text;
}

// One entry of an earlier desktop copy: a file (with its content) or a directory (none), the
// long name recorded on it (none: not recorded) and its attribute word (none: not stored).
struct EarlierEntry {
  const char* path;
  const char* content;
  const char* longName;
  const char* attributes;
};

// What an earlier run copied of a desktop that has changed since: files and a folder that were
// removed since (a read-only folder holding a read-only file, a hidden system file), an earlier
// content of readme.txt, and a file still on the desktop.
const EarlierEntry kEarlierCopy[] = {
    {"readme.txt", "read me (an earlier version)", nullptr, nullptr},
    {"old.txt", "old desktop file", nullptr, nullptr},
    {"Travel Photos", nullptr, nullptr, nullptr},
    {"Travel Photos/beach one.jpg", "beach", nullptr, nullptr},
    {"Old Folder", nullptr, nullptr, "0x1"},
    {"Old Folder/gone.txt", "gone from the desktop", nullptr, "0x21"},
    {"hidden.sys", "a hidden system file", nullptr, "0x26"},
};

// The same under the 8.3 names a mapped copy gives, with the long names it records; the
// earlier copy of the two annual reports holds the one copied last under their shared name.
const EarlierEntry kEarlierMappedCopy[] = {
    {"readme.txt", "read me (an earlier version)", nullptr, nullptr},
    {"Travel_P", nullptr, "Travel Photos", nullptr},
    {"Travel_P/beach_on.jpg", "beach", "beach one.jpg", nullptr},
    {"Project_", nullptr, "Project Alpha", nullptr},
    {"Project_/NOTE.TXT", "a note on Project Alpha", nullptr, nullptr},
    {"Old_Fold", nullptr, "Old Folder", "0x1"},
    {"Old_Fold/gone.txt", "gone from the desktop", nullptr, "0x21"},
    {"Annual_R.doc", "an earlier annual report", "Annual Report 2.doc", nullptr},
    {"hidden.sys", "a hidden system file", nullptr, "0x26"},
};

// The key files as the earlier run found them, in the order of FixtureKeyPaths (empty: none).
const char* const kEarlierKeyContents[] = {"[user profile] of an earlier day\r\n",
                                           "",
                                           "PROTSHELL=an earlier shell\r\n",
                                           "",
                                           "@echo on\r\n",
                                           ""};

}  // namespace

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kPlain:
      return "plain";
    case Layout::kMappedDesktop:
      return "mapped-desktop";
    case Layout::kMappedSecondRun:
      return "mapped-second-run";
  }
  return "?";
}

bool MapsNames(Layout layout) {
  return layout != Layout::kPlain;
}

bool HasEarlierArchive(Layout layout) {
  return layout != Layout::kMappedDesktop;
}

std::string CatalogueRecordBytes(unsigned id, const std::string& label, unsigned year) {
  std::string bytes(614, '\0');
  PutLe(bytes, 0, id, 4);
  bytes[4] = 'X';
  bytes[6] = 10;  // 10:20:30.40, 5 June
  bytes[7] = 20;
  bytes[8] = 30;
  bytes[9] = 40;
  bytes[10] = 5;
  bytes[11] = 6;
  PutLe(bytes, 12, year, 2);
  PutText(bytes, 21, label);
  PutText(bytes, 102, std::to_string(id) + "X");
  PutText(bytes, 358, "C:\\Desktop");
  return bytes;
}

const std::vector<KeyPath>& FixtureKeyPaths() {
  static const std::vector<KeyPath> paths = {
      {"\\VYR\\VYR.INI", "VYR/VYR.INI", "[user profile]\r\n", true},
      {"\\VYR\\VYRSYS.INI", "VYR/VYRSYS.INI", "", false},
      {"C:\\CONFIG.SYS", "CONFIG.SYS", "PROTSHELL=shell\r\n", true},
      {"C:\\STARTUP.CMD", "STARTUP.CMD", "", false},
      {"C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT", "@echo off\r\n", true},
      {"C:\\VYRINIT.CMD", "VYRINIT.CMD", "", false},
  };
  return paths;
}

std::string DefaultKeyList() {
  return "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:C:\\CONFIG.SYS\r\n"
         "KEYFILE:C:\\STARTUP.CMD\r\nKEYFILE:C:\\AUTOEXEC.BAT\r\nKEYFILE:C:\\VYRINIT.CMD\r\n";
}

FixtureDrive::FixtureDrive(Layout layout) : layout_(layout) {
  MakeDirs(OnC("VYR/ARCHIVES"));
  for (const KeyPath& key : FixtureKeyPaths()) {
    if (key.exists) WriteFile(OnC(key.linuxRelative), key.content);
  }

  record3 = CatalogueRecordBytes(3, "Archive three", 2001);
  record5 = CatalogueRecordBytes(5, "Archive five", 2003);
  originalCatalogue = record3 + CatalogueRecordBytes(0, "Older original", 1999) + record5;
  WriteFile(OnC("VYR/ARCHIVES/ARCHIVES.$$$"), originalCatalogue);
  MakeReadOnly(OnC("VYR/ARCHIVES/ARCHIVES.$$$"));

  // Copied under 8.3 names, the two annual reports share one name, as do the folders
  // Project Alpha and PROJECT_ (each holding a NOTE.TXT), and the file TRAVEL_P takes the name
  // of the folder Travel Photos.
  desktopFiles = {
      {"readme.txt", "read me first"},
      {"Travel Photos/beach one.jpg", "beach"},
      {"Travel Photos/Sub/deep.txt", "deep inside"},
      {"Project Alpha/NOTE.TXT", "a note on Project Alpha"},
      {"PROJECT_/NOTE.TXT", "a note in the folder PROJECT_"},
      {"Annual Report 1.doc", "the first annual report"},
      {"Annual Report 2.doc", "the second annual report"},
      {"TRAVEL_P", "a file of the folder's 8.3 name"},
  };
  const std::string desktop = DesktopDir();
  for (const auto& [relative, content] : desktopFiles) {
    const std::string path = desktop + "/" + relative;
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteFile(path, content);
  }
  MakeDirs(desktop + "/Empty Folder");

  environment_ = {"VYR_DRIVE_C=" + dir_ / "C", "VYR_BOOT_DRIVE=C",
                  "VYR_DESKTOP=" + DesktopVyrPath()};
  // The threads of a tree copy, as the sweep is run with.
  if (const char* threads = std::getenv("VYR_COPY_THREADS")) {
    environment_.push_back(std::string("VYR_COPY_THREADS=") + threads);
  }
  if (MapsNames(layout)) {
    environment_.push_back("VYR_DRIVE_C_OPTIONS=shortnames");
    environment_.push_back("VYR_DRIVE_D=" + dir_ / "D");
  }
  if (HasEarlierArchive(layout)) LayOutEarlierArchive();

  MakeDirs(dir_ / "outside/empty");
  WriteFile(dir_ / "outside/sentinel.txt", kSentinelText);
  utimbuf times{kSentinelMtime, kSentinelMtime};
  utime((dir_ / "outside/sentinel.txt").c_str(), &times);
  sentinelMtime_ = kSentinelMtime;
}

// What an earlier run left: read-only key-file copies and their index, a read-only CONFIG.X,
// a desktop copy of a desktop that has changed since, a read-only recovery line. The catalogue
// already holds its record (the older original).
void FixtureDrive::LayOutEarlierArchive() {
  MakeDirs(OnC("VYR/ARCHIVES/0X"));
  MakeDirs(OnC("VYR/BOOT"));
  const auto& keys = FixtureKeyPaths();
  std::string index(2, '\0');
  index[0] = static_cast<char>(keys.size());
  unsigned copies = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    KeyFileEntry entry;
    std::strncpy(entry.sourcePath, keys[i].vyrPath.c_str(), sizeof entry.sourcePath - 1);
    if (keys[i].exists) {
      const std::string name = std::to_string(copies++);
      const std::string archived = "C:\\VYR\\ARCHIVES\\0X\\" + name;
      entry.attributes = 0x20;
      std::strncpy(entry.archivedPath, archived.c_str(), sizeof entry.archivedPath - 1);
      WriteFile(OnC("VYR/ARCHIVES/0X/" + name), kEarlierKeyContents[i]);
      MakeReadOnly(OnC("VYR/ARCHIVES/0X/" + name));
    }
    const KeyFileEntryBytes bytes = EncodeKeyFileEntry(entry);
    index.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  WriteFile(OnC("VYR/ARCHIVES/0X/KEYS.$$$"), index);
  earlierConfigCopy = kEarlierKeyContents[2];
  WriteFile(OnC("VYR/BOOT/CONFIG.X"), *earlierConfigCopy);
  MakeReadOnly(OnC("VYR/BOOT/CONFIG.X"));

  const std::string copy = DesktopCopyDir();
  MakeDirs(copy);
  const bool mapped = MapsNames(layout_);
  const EarlierEntry* begin = mapped ? std::begin(kEarlierMappedCopy) : std::begin(kEarlierCopy);
  const EarlierEntry* end = mapped ? std::end(kEarlierMappedCopy) : std::end(kEarlierCopy);
  for (const EarlierEntry* e = begin; e != end; ++e) {
    const std::string path = copy + "/" + e->path;
    if (e->content == nullptr) {
      MakeDirs(path);
    } else {
      WriteFile(path, e->content);
    }
    if (e->longName != nullptr) SetXattr(path, "user..LONGNAME", LongNameValue(e->longName));
  }
  // Attribute words last, a folder's after its files: a read-only file takes no more writes.
  for (const EarlierEntry* e = end; e-- != begin;) {
    if (e->attributes != nullptr) SetAttributeWord(copy + "/" + e->path, e->attributes);
  }
  earlierDesktopCopy = testing::EntriesBelow(copy);

  originalRecoveryLine = "   0Older original 01-01-99\r\n";
  hadRecoveryLine = true;
  WriteFile(OnC("VYR/BOOT/ALTF1MID.SCR"), originalRecoveryLine);
  MakeReadOnly(OnC("VYR/BOOT/ALTF1MID.SCR"));
  earlierArchive = testing::EntriesBelow(OnC("VYR/ARCHIVES/0X"));
}

std::string FixtureDrive::DesktopDir() const {
  return MapsNames(layout_) ? OnD("My Desktop") : OnC("Desktop");
}

std::string FixtureDrive::DesktopVyrPath() const {
  return MapsNames(layout_) ? "D:\\My Desktop" : "C:\\Desktop";
}

std::vector<std::string> FixtureDrive::CheckOutsideUntouched() const {
  std::vector<std::string> problems;
  const std::string sentinel = dir_ / "outside/sentinel.txt";
  if (testing::ReadFile(sentinel) != std::string(kSentinelText)) {
    problems.push_back("the sentinel file outside the drives changed");
  }
  struct stat st;
  if (stat(sentinel.c_str(), &st) != 0 || st.st_mtime != sentinelMtime_) {
    problems.push_back("the sentinel file's last-write time changed");
  }
  if (testing::ListTree(dir_ / "outside") != std::vector<std::string>{"empty/", "sentinel.txt"}) {
    problems.push_back("the directory outside the drives gained or lost entries");
  }
  return problems;
}

}  // namespace vyr::reliability
