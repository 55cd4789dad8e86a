// What the inspector read of one drive's archive store: plain values, filled by ReadStore
// (store_reader.h), checked by Verify (verify.h) and shown by the text and JSON reports.
// Every path and name is code-page bytes as the host gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspector/decode.h"
#include "store/catalogue.h"
#include "store/control_block.h"
#include "store/key_snapshot.h"

namespace vyr::inspector {

// One file of the store: whether it is there, its status and, for files read whole, its bytes.
struct StoreFile {
  std::string path;
  bool present = false;
  FileStatus info;
  std::string bytes;
};

struct ControlFile {
  StoreFile file;
  std::optional<ArchiveControlBlock> block;  // when the file has at least 512 bytes
};

struct Catalogue {
  StoreFile file;    // ARCHIVES.$$$
  StoreFile backup;  // ARCHIVES.BAK
  // ARCHIVES.$$$ is missing and the records below are those of ARCHIVES.BAK.
  bool fromBackup = false;
  CatalogueContents contents;
};

// One *.KEY file and the entries the tool takes from it.
struct KeyList {
  std::string name;
  std::string path;
  std::uint32_t size = 0;
  bool read = false;  // false: unreadable or short; the tool skips it too
  std::vector<std::string> entries;
};

struct KeyLists {
  std::string pattern;
  std::vector<KeyList> lists;
  bool limitReached = false;    // 100 entries: the rest is not read, as in the tool
  bool namesConfigSys = false;  // an entry equals <boot>\CONFIG.SYS byte for byte
};

// The state of one key file against its archived copy.
enum class KeyState {
  kEmpty,        // an all-zero entry: no free name was found when it was taken
  kNotArchived,  // the copy failed when it was taken: no archived path
  kCopyMissing,  // the archived path names nothing now
  kSourceGone,   // the key file itself is gone
  kChanged,      // size or last-write time differs from the copy's
  kSame,
};

struct KeyEntry {
  KeyFileEntry entry;
  std::optional<FileStatus> copy;    // the archived copy, when it exists
  std::optional<FileStatus> source;  // the key file, when it exists
  KeyState state = KeyState::kEmpty;
};

struct KeyIndex {
  StoreFile file;
  KeyIndexContents contents;      // decoded when the file is present
  std::vector<KeyEntry> entries;  // one per whole entry of `contents`
};

// One entry of the archived desktop tree.
struct TreeNode {
  std::string name;  // the 8.3 (or long) name on the drive
  FileStatus info;
  bool directory = false;
  std::optional<LongNameValue> longName;  // the `.LONGNAME` attribute, when there is one
  std::vector<TreeNode> children;
  bool tooDeep = false;  // the children's paths would pass 259 characters: not listed
};

struct ArchiveDirectory {
  std::string name;  // as the catalogue names it, e.g. 0X
  std::string path;
  bool present = false;
  std::vector<std::uint32_t> recordIds;  // catalogue records naming it; empty when none does
  KeyIndex keys;
  std::optional<TreeNode> desktop;  // DESKTOP inside it, when present
};

struct StoreModel {
  std::string drive;           // "C:"
  std::string storeDirectory;  // "C:\VYR\ARCHIVES"
  std::string bootDirectory;   // "C:\VYR\BOOT"
  ControlFile control;
  Catalogue catalogue;
  KeyLists keyLists;
  std::vector<ArchiveDirectory> archives;
  StoreFile configCopy;  // \VYR\BOOT\CONFIG.X
  StoreFile recoveryMenu;
  RecoveryLine recoveryLine;  // decoded when the file is present
  // Host failures other than "not found" met while reading, one line each ("PATH: ..."). Any
  // of them means the store could not be read in full.
  std::vector<std::string> readErrors;
};

}  // namespace vyr::inspector
