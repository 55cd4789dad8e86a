// What the inspector read of one drive's archive store: plain values, filled by ReadStore
// (store_reader.h), checked by Verify (verify.h) and shown by the text and JSON reports.
// Every path and name is code-page bytes as the host gives them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/decode.h"
#include "copy/naming.h"
#include "store/catalogue.h"
#include "store/control_block.h"
#include "store/key_snapshot.h"

namespace vyr::compare {

// The largest control file and recovery menu file read whole; either is a few hundred bytes.
inline constexpr std::uint32_t kMaxJudgedBytes = 64 * 1024;
// The most catalogue records read: 160 MiB of catalogue, far beyond any store's history.
inline constexpr std::size_t kMaxCatalogueRecords = 262144;

// One file of the store: whether it is there, its status and, for files read whole, its bytes.
struct StoreFile {
  std::string path;
  bool present = false;
  FileStatus info;
  std::string bytes;       // files read whole (the control file, the recovery menu file)
  std::uint64_t size = 0;  // the bytes it holds, as read (or as the host gives them)
  // Larger than the inspector judges (kMaxJudgedBytes or its own limit): not read whole, and a
  // problem of --verify. `info.size` says how large.
  bool tooLarge = false;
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
  // The records read, at most kMaxCatalogueRecords; past that the shown file is tooLarge and
  // the rest is not read.
  CatalogueContents contents;
};

// One *.KEY file and the entries the tool takes from it.
struct KeyList {
  std::string name;
  std::string path;
  std::uint32_t size = 0;
  bool read = false;      // false: unreadable or short; the tool skips it too
  bool tooLarge = false;  // no block of its size can be had (over 64 MiB): the tool skips it too
  std::vector<std::string> entries;
};

struct KeyLists {
  std::string pattern;
  std::vector<KeyList> lists;
  bool limitReached = false;    // 100 entries: the rest is not read, as in the tool
  bool namesConfigSys = false;  // an entry equals <boot>\CONFIG.SYS byte for byte
};

// One entry of an archived tree: the desktop copy, or the copy of a key path that names a
// directory.
struct TreeNode {
  std::string name;  // the 8.3 (or long) name on the drive
  FileStatus info;
  bool directory = false;
  // The `.LONGNAME` attribute, when there is one: held apart and shared by copies of the
  // node, as most entries have none and a wide directory holds many nodes at once.
  std::shared_ptr<const naming::LongNameValue> longName;
  std::vector<TreeNode> children;
  bool tooDeep = false;  // the children's paths would pass 259 characters: not listed
  // A directory whose children are not read yet: a walk reads them when it comes to it
  // (store_reader.h, DesktopTree::kByDirectory).
  bool unread = false;
};

// The state of one key file against its archived copy.
enum class KeyState {
  kEmpty,        // an all-zero entry: no free name was found when it was taken
  kNotArchived,  // the copy failed when it was taken: no archived path
  kCopyMissing,  // the archived path names nothing now
  kSourceGone,   // the key file itself is gone
  kChanged,      // size or last-write time differs from the copy's
  kCopyDiffers,  // the copy's size differs from the key file's, though their last write is the
                 // same: the copy lost bytes (a copy keeps its source's last-write time)
  kSame,
};

struct KeyEntry {
  KeyFileEntry entry;
  std::optional<FileStatus> copy;    // the archived copy, when it exists
  std::optional<FileStatus> source;  // the key file, when it exists
  KeyState state = KeyState::kEmpty;
  // The archived copy's tree, when the copy is a directory (a key path that names one is
  // copied as a tree).
  std::unique_ptr<TreeNode> tree;
};

struct KeyIndex {
  StoreFile file;
  KeyIndexContents contents;      // decoded when the file is present; its entries moved below
  std::vector<KeyEntry> entries;  // one per whole entry of the file, at most its count
  // A whole entry's source path is <boot>\CONFIG.SYS byte for byte: the run that made this
  // archive made CONFIG.X and the desktop copy too.
  bool namesConfigSys = false;

  // The file is there, holds its count and is exactly as long as that count says: what its
  // entries say of the archive can be relied on.
  bool Trusted() const {
    return file.present && contents.hasCount && file.size == contents.expectedSize;
  }
};

// One archive directory, read once however many spellings name it (0X, 0x, 0X\., .\0X, ...):
// two names are the same directory when the host resolves them to the same path.
struct ArchiveDirectory {
  std::string name;                     // as the catalogue first names it, e.g. 0X
  std::vector<std::string> otherNames;  // other spellings of records naming the same directory
  std::string path;  // the host's resolved path when it exists, else the store's path joined
  bool present = false;
  std::vector<std::uint32_t> recordIds;  // catalogue records naming it; empty when none does
  KeyIndex keys;
  std::unique_ptr<TreeNode> desktop;  // DESKTOP inside it, when present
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
  // What a cut run of vyr-mkarchive left in the store, one line: its working directory, or the
  // new archive's CONFIG.X still in 0X (which is then read as the archive's). Empty when none.
  std::string cutRunLeftovers;
};

}  // namespace vyr::compare
