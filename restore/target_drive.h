// The drive that `vyr-restore --to DIR` writes through: a letter no variable maps, mapped onto
// DIR as a long-name drive that keeps extended attributes, so that the host's own rules for
// names, attribute words, extended attributes and times apply below DIR as on any drive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_setup.h"

namespace vyr::restore {

// An environment of "NAME=value" strings, and the null-terminated array a host is made from.
class Environment {
 public:
  explicit Environment(const char* const* envp);
  // Sets NAME to `value`, in place of what it held.
  void Set(const std::string& name, const std::string& value);
  const std::string* Get(const std::string& name) const;
  // Valid until the environment changes.
  const char* const* Pointers();

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

// A letter from Z down that no VYR_DRIVE_<L> variable names and that is neither the boot nor
// the current drive; 0 when every one is taken.
char FreeDriveLetter(const HostSetup& setup);

// DIR as an absolute Linux path without `.`, `..` or symbolic links on the part that exists.
std::string AbsoluteDirectory(const std::string& dir);

// Whether `inner` is `outer` or lies below it (both absolute, as AbsoluteDirectory gives them).
bool Within(const std::string& inner, const std::string& outer);

// Makes the directory `path` with the directories above it; false (with `why`) when it cannot.
bool MakeDirectories(const std::string& path, std::string* why);

// Gives every drive the environment maps other than `except` the option `ro`, so that a host
// made from it cannot change them.
void ProtectDrives(const HostSetup& setup, char except, Environment* env);

// An empty directory of its own, removed when this goes: the root the target drive of a dry run
// stands on when DIR does not exist yet (a dry run makes nothing, DIR included).
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }  // empty when none could be made

 private:
  std::string path_;
};

}  // namespace vyr::restore
