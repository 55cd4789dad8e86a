/*
 * Helps to set up a drive letter that stands for a Linux directory, and the environment a host is
 * made from. FreeDriveLetter picks the letter, Environment holds an editable copy of the
 * variables, and ProtectDrives marks the other mapped drives read-only in it. AbsoluteDirectory
 * brings paths to the one form that Within compares. Pointers has to be called after the last Set,
 * since it points into the stored strings.
 */
#include "restore/target_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vyr::restore {

Environment::Environment(const char* const* envp) {
  for (const char* const* e = envp; e != nullptr && *e != nullptr; ++e) entries_.emplace_back(*e);
}

// The prefix includes the "=", so setting A leaves AB=1 alone.
void Environment::Set(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  for (std::string& e : entries_) {
    if (e.compare(0, prefix.size(), prefix) == 0) {
      e = prefix + value;
      return;
    }
  }
  entries_.push_back(prefix + value);
}

// Gives the whole "NAME=value" string, so the caller cuts off the name and "=". The pointer goes
// into `entries_` and may dangle after a Set.
const std::string* Environment::Get(const std::string& name) const {
  const std::string prefix = name + "=";
  for (const std::string& e : entries_)
    if (e.compare(0, prefix.size(), prefix) == 0) return &e;
  return nullptr;
}

const char* const* Environment::Pointers() {
  pointers_.clear();
  for (const std::string& e : entries_) pointers_.push_back(e.c_str());
  pointers_.push_back(nullptr);
  return pointers_.data();
}

char FreeDriveLetter(const HostSetup& setup) {
  // The test comes before the decrement, so the body sees 25 (Z) down to 0 (A) and the unsigned
  // index is not used after it wraps.
  for (unsigned i = 26; i-- > 0;) {
    if (setup.drives[i].root || setup.drives[i].options) continue;
    // The setup counts drives from 1, so C is 3 there and 2 here.
    if (i + 1 == setup.bootDrive || i + 1 == setup.currentDrive) continue;
    return static_cast<char>('A' + i);
  }
  return 0;
}

std::string AbsoluteDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path p = fs::absolute(fs::path(dir), error).lexically_normal();
  // The part that exists with its links resolved, the rest as written.
  fs::path existing = p;
  fs::path rest;
  // Moves names from the end into `rest` until something exists: with only /data there,
  // /data/new/sub splits into /data and new/sub.
  while (!existing.empty() && !fs::exists(existing, error)) {
    rest = existing.filename() / rest;
    // The root is its own parent; without this the loop would not end if even the root could not
    // be examined.
    if (existing == existing.parent_path()) break;
    existing = existing.parent_path();
  }
  const fs::path resolved = fs::canonical(existing, error);
  // Joining an empty `rest` leaves a slash at the end. It is cut off below because Within expects
  // none.
  std::string out = ((error ? existing : resolved) / rest).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The slash test keeps /a/bc out of /a/b. The root needs its own case, as no second slash follows
// it.
bool Within(const std::string& inner, const std::string& outer) {
  if (outer.empty()) return false;
  if (outer == "/") return true;
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            inner[outer.size()] == '/');
}

// What stands at the path afterwards decides, so a directory that already existed counts as
// success.
bool MakeDirectories(const std::string& path, std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *why = error ? error.message() : std::string("it is not a directory");
  return false;
}

void ProtectDrives(const HostSetup& setup, char except, Environment* env) {
  for (unsigned i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    if (letter == except || !setup.drives[i].root) continue;
    const std::string name = std::string("VYR_DRIVE_") + letter + "_OPTIONS";
    const std::string* now = env->Get(name);
    // Options already set are kept: "x" becomes "x,ro".
    const std::string value = now != nullptr ? now->substr(name.size() + 1) : "";
    env->Set(name, value.empty() ? "ro" : value + ",ro");
  }
}

ScratchDirectory::ScratchDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/vyr-restore-to.XXXXXX";
  // mkdtemp writes the final name into `pattern` itself; `path_` stays empty if it fails.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // A dry run writes nothing: the directory is as empty as it was made.
  if (!path_.empty()) rmdir(path_.c_str());
}

}  // namespace vyr::restore
