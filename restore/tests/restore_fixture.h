// The fixture of the tests that run vyr-restore as a process: live drives in a temporary
// directory laid out in one of the three ways a desktop goes into the archive, the original
// archive recorded by the real vyr-mkarchive, and snapshots of the live drives that tell, entry
// by entry, its bytes, attribute word, extended attributes and last-write time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::restore {

enum class Kind {
  kPlain,        // the desktop on the boot drive, long names
  kLongToShort,  // a long-name desktop on D:, the boot drive takes 8.3 names
  kShortToLong,  // an 8.3 desktop on D: with recorded long names, a long-name boot drive
};

struct Layout {
  const char* name;
  Kind kind;
  bool codePage932 = false;  // names of double-byte characters too, under code page 932
};

// Where the entries that the tests change lie, relative to the live desktop.
struct DesktopNames {
  std::string notes;  // a file with an extended attribute
  std::string plans;  // a directory with an extended attribute, holding the next two
  std::string plan;
  std::string budget;  // read-only
  std::string travel;  // a directory with an extended attribute (and, on 8.3, a long name)
  std::string image;
};

// One entry as the snapshots below show it: its kind, attribute word, extended attributes (the
// host's user.DOSATTRIB left out: the word stands for it), and for a file its last-write second
// and bytes (a large file's by their size and a hash); empty when it is not there.
std::string EntryText(const std::string& path);

// Live drives in a temporary directory of their own, and the programs run on them.
class LiveDrives {
 public:
  // Drives in a temporary directory of their own.
  LiveDrives() : root_(dir_.path()) {}
  // Drives below `root`, a directory that exists (a mounted image).
  explicit LiveDrives(std::string root) : root_(std::move(root)) {}

  static constexpr long kWrittenAt = 1709288430;  // an even second

  // The Linux path of `relative` (separated by '/') on drive `drive`.
  std::string L(const std::string& relative, char drive = 'C') const;
  // The Linux path of `relative` below the live desktop.
  std::string Desk(const std::string& relative) const;
  // The VYR path of `relative` below the live desktop ('/' becomes '\').
  std::string DeskPath(const std::string& relative) const;
  // Writes a file with its word and last-write time.
  void File(const std::string& linuxPath, const std::string& bytes, std::uint32_t word = 0x20);
  // Rewrites a file (read-only ones too), keeping its word.
  void Rewrite(const std::string& linuxPath, const std::string& bytes);

  // Takes `layout` for drives laid out already (on an image mounted elsewhere).
  void Adopt(const Layout& layout);
  // Lays out the boot drive C: (CONFIG.SYS, STARTUP.CMD, AUTOEXEC.BAT, a read-only \VYR\VYR.INI
  // and \VYR\VYRSYS.INI, which the default key-file list names) and the desktop.
  void LayOut(const Layout& layout);
  std::vector<std::string> Environment() const;
  const DesktopNames& names() const { return names_; }
  const Layout& layout() const { return layout_; }
  // The Linux directory holding the drives (and whatever else the test put there).
  const std::string& root() const { return root_; }

  // The programs, with Environment() and whatever `extra` adds.
  testing::ProcessResult MkArchive();
  testing::ProcessResult Restore(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extra = {}, bool terminal = false);
  testing::ProcessResult Diff();  // vyr-lsarchive --diff -q

  // The live drives, the store left out: per entry its kind, attribute word, extended
  // attributes (the host's user.DOSATTRIB left out: the word stands for it), and for a file its
  // last-write second and bytes.
  std::map<std::string, std::string> Live() const;
  // Everything below the temporary directory, the store included, byte for byte and to the
  // nanosecond.
  std::map<std::string, std::string> Everything() const;

 protected:
  vyr::testing::TempDir dir_;
  std::string root_;
  Layout layout_{"", Kind::kPlain};
  DesktopNames names_;
};

class RestoreFixture : public ::testing::Test, public LiveDrives {};

// What a restore cut off at any instant may leave, in snapshots of Live(): every file as it
// was (`old`) or as restored (`restored`), absent only where one of them is; a directory
// present only where one of them has it (its attributes may be set in part). Entries no drive
// shows (names holding a control byte: the host's copies under way) are left out. One line
// per entry that breaks this; none when all is well.
std::vector<std::string> OldOrRestored(const std::map<std::string, std::string>& now,
                                       const std::map<std::string, std::string>& old,
                                       const std::map<std::string, std::string>& restored);

}  // namespace vyr::restore
