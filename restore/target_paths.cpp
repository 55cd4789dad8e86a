/*
 * Translates live paths into places on the target drive, and those places back into Linux paths
 * for messages. Of tries the desktop first and treats other paths as key files. Comparisons use
 * folded names, but results are cut from the path as given, so its spelling survives.
 */
#include "restore/target_paths.h"

#include "copy/naming.h"
#include "host/host_setup.h"

namespace vyr::restore {

TargetPaths::TargetPaths(Host& host, char letter, std::string desktop, unsigned currentDrive)
    : host_(host), letter_(letter), currentDrive_(currentDrive) {
  if (desktop.empty()) return;
  desktop_ = Qualified(desktop);
  while (desktop_.size() > 3 && (desktop_.back() == '\\' || desktop_.back() == '/'))
    desktop_.pop_back();
}

std::string TargetPaths::Qualified(const std::string& path) const {
  return QualifiedPath(currentDrive_, path);
}

std::string TargetPaths::KeyPath(const std::string& path) const {
  const std::string q = Qualified(path);
  // Clearing bit 0x20 makes the letter upper case: on T, c:\CONFIG.SYS becomes T:\C\CONFIG.SYS.
  // The result is two characters longer, so 257 still fits and 258 gives an empty string.
  const std::string placed =
      std::string(1, letter_) + ":\\" + static_cast<char>(q[0] & ~0x20) + q.substr(2);
  return placed.size() > 259 ? std::string() : placed;
}

std::string TargetPaths::DesktopPath() const {
  if (desktop_.empty()) return "";
  return std::string(1, letter_) + ":" + desktop_.substr(2);
}

std::optional<std::string> TargetPaths::BelowDesktop(const std::string& path) const {
  if (desktop_.empty()) return std::nullopt;
  const std::string q = Qualified(path);
  const std::string folded = naming::FoldPath(host_, q);
  const std::string top = naming::FoldPath(host_, desktop_);
  // The added separator keeps C:\Desktop2 from counting as below C:\Desktop.
  if (folded != top && folded.rfind(top + "\\", 0) != 0) return std::nullopt;
  // Folding changes no byte's place, so the rest is cut from the path as given.
  return DesktopPath() + q.substr(std::min(desktop_.size(), q.size()));
}

// May be empty, through KeyPath's length limit.
std::string TargetPaths::Of(const std::string& path) const {
  if (const std::optional<std::string> below = BelowDesktop(path)) return *below;
  return KeyPath(path);
}

// Accepts either case in `path`, but `letter_` itself must be upper case.
bool TargetPaths::OnTarget(const std::string& path) const {
  return path.size() >= 2 && path[1] == ':' && (path[0] & ~0x20) == letter_;
}

std::string TargetPaths::Shown(const std::string& text, const std::string& dir) const {
  if (!OnTarget(text)) return text;
  std::string out = dir;
  const char* p = text.c_str() + 2;
  while (*p == '\\' || *p == '/') ++p;
  if (*p != '\0' && (out.empty() || out.back() != '/')) out += '/';
  // The path ends where the text goes on (": why"): a name holds no colon.
  while (*p != '\0' && *p != ':') {
    // Steps by whole characters, because the second byte of a double-byte character can equal a
    // backslash and must not become a slash.
    const char* next = host_.ShellNextChar(p);
    if (next == p + 1 && *p == '\\')
      out += '/';
    else
      out.append(p, next);
    p = next;
  }
  // Adds the rest unchanged: with DIR /r, "T:\a.txt: why" becomes "/r/a.txt: why".
  return out + p;
}

}  // namespace vyr::restore
