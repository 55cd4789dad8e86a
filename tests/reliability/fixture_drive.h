// A small boot drive for the reliability sweeps, made afresh for every case: CONFIG.SYS, two
// more key files, a read-only catalogue holding records of ids 3, 0 (an older original archive)
// and 5, and a desktop of a few files and folders with long names, among them names that share
// one 8.3 form. A sentinel directory beside the drives must never change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tree_entries.h"

namespace vyr::reliability {

enum class Layout {
  // Boot drive C takes long names; the desktop is C:\Desktop, copied by one host copy. C holds
  // an earlier run's complete original archive.
  kPlain,
  // Boot drive C takes 8.3 names only; the desktop is D:\My Desktop on a long-name drive, so
  // the desktop copy maps names and records long names. No earlier archive: a first run.
  kMappedDesktop,
  // As kMappedDesktop, over an earlier run's complete original archive whose desktop copy
  // stands under 8.3 names with their long names recorded.
  kMappedSecondRun,
};
const char* LayoutName(Layout layout);
// The desktop copy maps names (the desktop and the boot drive differ in their naming kind).
bool MapsNames(Layout layout);
// C holds an earlier run's complete original archive, which the run replaces.
bool HasEarlierArchive(Layout layout);

// One record of the catalogue as its 614 file bytes.
std::string CatalogueRecordBytes(unsigned id, const std::string& label, unsigned year);

class FixtureDrive {
 public:
  explicit FixtureDrive(Layout layout);

  Layout layout() const { return layout_; }
  // The environment a host for this fixture is made from.
  const std::vector<std::string>& environment() const { return environment_; }
  // Linux path of `relative` on drive C (or D), `/` separated.
  std::string OnC(const std::string& relative) const { return dir_ / ("C/" + relative); }
  std::string OnD(const std::string& relative) const { return dir_ / ("D/" + relative); }
  std::string Root() const { return dir_.path(); }
  // The desktop's Linux directory and its VYR path.
  std::string DesktopDir() const;
  std::string DesktopVyrPath() const;
  // The Linux directory of the archive's desktop copy.
  std::string DesktopCopyDir() const { return OnC("VYR/ARCHIVES/0X/DESKTOP"); }

  // The catalogue before any run, and the records it is made of.
  std::string originalCatalogue;
  std::string record3;
  std::string record5;
  // The recovery menu file before any run (empty string when absent).
  bool hadRecoveryLine = false;
  std::string originalRecoveryLine;
  // CONFIG.X before any run: the earlier archive's copy, none without an earlier archive.
  std::optional<std::string> earlierConfigCopy;
  // The earlier archive's desktop copy as it stands before any run (empty without one). It
  // holds files and folders that are no longer on the desktop, read-only and hidden ones
  // among them, and an earlier content of a file that still is.
  testing::TreeEntries earlierDesktopCopy;
  // The whole earlier archive directory 0X as it stands before any run (empty without one).
  testing::TreeEntries earlierArchive;
  // Relative desktop file path -> content.
  std::vector<std::pair<std::string, std::string>> desktopFiles;

  // Problems with the sentinel directory outside the drives (empty when untouched).
  std::vector<std::string> CheckOutsideUntouched() const;

 private:
  void LayOutEarlierArchive();

  Layout layout_;
  testing::TempDir dir_;
  std::vector<std::string> environment_;
  long sentinelMtime_ = 0;
};

// The six key paths that the default list yields on boot drive C, and the content of each
// that exists in the fixture (empty when the fixture has no such file).
struct KeyPath {
  std::string vyrPath;
  std::string linuxRelative;  // relative to drive C
  std::string content;
  bool exists;
};
const std::vector<KeyPath>& FixtureKeyPaths();

// The default key-file list the tool writes for boot drive C.
std::string DefaultKeyList();

}  // namespace vyr::reliability
