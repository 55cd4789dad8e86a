// Where the entries of the archive stand below DIR, as paths of the drive mapped onto it: the
// desktop at its path below its own drive (C:\Desktop -> T:\Desktop), a key file below the
// letter of its drive (C:\CONFIG.SYS -> T:\C\CONFIG.SYS), so that no two meet. And how those
// paths are shown: as Linux paths below DIR.
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace vyr::restore {

class TargetPaths {
 public:
  // `letter`: the drive mapped onto DIR; `desktop`: the live desktop path the archive's copy
  // came from (empty: none); `currentDrive`: 1 = A, the drive of a path that names none.
  TargetPaths(Host& host, char letter, std::string desktop, unsigned currentDrive);

  // `path` with the current drive in front when it names none and a root separator when it
  // starts below none.
  std::string Qualified(const std::string& path) const;
  // The place of the key path `path` below DIR; empty when it would pass 259 characters.
  std::string KeyPath(const std::string& path) const;
  // The place of the desktop below DIR; empty when there is no desktop.
  std::string DesktopPath() const;
  // The place below DIR of the live path `path` when it is the desktop or lies below it, named
  // as on the live drive; none otherwise.
  std::optional<std::string> BelowDesktop(const std::string& path) const;
  // The place below DIR of a live path: the desktop's or a key file's.
  std::string Of(const std::string& path) const;
  // Whether `path` names the drive mapped onto DIR.
  bool OnTarget(const std::string& path) const;
  // `text` with a leading path of the target drive shown as the Linux path below `dir` (`dir`
  // in the code page): T:\Desktop\a.txt -> DIR/Desktop/a.txt. Other text stays as it is.
  std::string Shown(const std::string& text, const std::string& dir) const;
  char letter() const { return letter_; }

 private:
  Host& host_;
  char letter_;
  std::string desktop_;  // qualified
  unsigned currentDrive_;
};

}  // namespace vyr::restore
