/*
 * Lays out live drives as plain directories named C and D below one root, runs the archive
 * programs on them as child processes, and turns the drives' state into maps from relative path to
 * text that tests compare. The chosen layout is shared state: it decides the desktop's drive, the
 * entry names and the environment handed to each program, so LayOut or Adopt has to run before
 * anything that asks for a desktop path or starts a program. The usual course is to lay out,
 * archive, snapshot, change files, restore and snapshot again. OldOrRestored works on such
 * snapshots alone and touches no disk.
 */
#include "restore/tests/restore_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "inspector/tests/store_bytes.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {

namespace {
// The store, which the restore reads and never changes, is not part of the live drives.
bool InStore(const std::string& relative) {
  // A bare prefix test on paths relative to the root: it covers the two directories themselves and
  // whatever lies below them, on drive C only.
  return relative.rfind("C/VYR/ARCHIVES", 0) == 0 || relative.rfind("C/VYR/BOOT", 0) == 0;
}
}  // namespace

// An empty `relative` gives the drive's own directory without a trailing slash, as in root/C,
// while "VYR/VYR.INI" gives root/C/VYR/VYR.INI.
std::string LiveDrives::L(const std::string& relative, char drive) const {
  return root_ + "/" + std::string(1, drive) + (relative.empty() ? "" : "/" + relative);
}

std::string LiveDrives::Desk(const std::string& relative) const {
  const bool onD = layout_.kind != Kind::kPlain;
  const std::string top = layout_.kind == Kind::kShortToLong ? "DESKTOP" : "Desktop";
  return L(relative.empty() ? top : top + "/" + relative, onD ? 'D' : 'C');
}

// "Plans/plan.text" on the plain layout becomes C:\Desktop\Plans\plan.text; an empty `relative`
// gives the desktop itself, which is the value Environment() passes on.
std::string LiveDrives::DeskPath(const std::string& relative) const {
  std::string path = layout_.kind == Kind::kPlain         ? "C:\\Desktop"
                     : layout_.kind == Kind::kLongToShort ? "D:\\Desktop"
                                                          : "D:\\DESKTOP";
  if (!relative.empty()) path += "\\" + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The order matters: writing bytes moves the last-write time, so the time is set after them, and
// the word, which may carry the read-only bit 0x01, goes on last.
void LiveDrives::File(const std::string& linuxPath, const std::string& bytes, std::uint32_t word) {
  vyr::testing::MakeDirs(std::filesystem::path(linuxPath).parent_path());
  vyr::testing::WriteFile(linuxPath, bytes);
  inspector::testing::SetMtime(linuxPath, kWrittenAt);
  inspector::testing::SetAttributeWord(linuxPath, word);
}

// Bit 0x01 is cleared for the write and put back afterwards, so a word of 0x21 is 0x20 meanwhile.
// The last-write time is not reset to kWrittenAt, so a snapshot shows a changed time as well as
// changed bytes.
void LiveDrives::Rewrite(const std::string& linuxPath, const std::string& bytes) {
  const std::uint32_t word = e2e::AttributeWord(linuxPath);
  inspector::testing::SetAttributeWord(linuxPath, word & ~0x01u);
  vyr::testing::WriteFile(linuxPath, bytes);
  inspector::testing::SetAttributeWord(linuxPath, word);
}

void LiveDrives::Adopt(const Layout& layout) {
  layout_ = layout;
  names_ = layout.kind == Kind::kShortToLong
               ? DesktopNames{"Notes_fo.txt",     "PLANS",    "PLANS/PLAN.TXT",
                              "PLANS/BUDGET.CSV", "Travel_P", "Travel_P/img_1.jpg"}
               : DesktopNames{"Notes for Monday.txt", "Plans",         "Plans/plan.text",
                              "Plans/budget.csv",     "Travel Photos", "Travel Photos/img 1.jpg"};
}

// Adopt comes first because Desk() and `names_` depend on the layout.
void LiveDrives::LayOut(const Layout& layout) {
  Adopt(layout);
  vyr::testing::MakeDirs(L(""));
  if (layout.kind != Kind::kPlain) vyr::testing::MakeDirs(L("", 'D'));
  File(L("CONFIG.SYS"), "DEVICE=X\r\nFILES=40\r\n");
  File(L("STARTUP.CMD"), "@echo off\r\n");
  File(L("AUTOEXEC.BAT"), "PATH C:\\VYR\r\n");
  File(L("VYR/VYR.INI"), "[user]\r\ncolour=blue\r\n", 0x21);
  File(L("VYR/VYRSYS.INI"), "[system]\r\n");

  const bool shortNames = layout.kind == Kind::kShortToLong;
  File(Desk(names_.notes), "buy milk");
  vyr::testing::SetXattr(Desk(names_.notes), "user.COMMENT", "note");
  File(Desk(names_.plan), "step one");
  File(Desk(names_.budget), "1,2,3", 0x21);
  // The directory exists by now: File() made it as the parent of the plan. The travel directory
  // comes about the same way through its image.
  vyr::testing::SetXattr(Desk(names_.plans), "user.COMMENT", "plans");
  File(Desk(names_.image), "jpeg");
  vyr::testing::SetXattr(Desk(names_.travel), "user.COMMENT", "trip");
  File(Desk("README"), "read me");
  if (shortNames) {
    // An 8.3 desktop as the copy engine leaves one: 8.3 forms with their long names recorded.
    vyr::testing::SetXattr(Desk(names_.notes), "user..LONGNAME",
                           inspector::testing::LongNameBytes("Notes for Monday.txt"));
    vyr::testing::SetXattr(Desk(names_.travel), "user..LONGNAME",
                           inspector::testing::LongNameBytes("Travel Photos"));
    vyr::testing::SetXattr(Desk(names_.image), "user..LONGNAME",
                           inspector::testing::LongNameBytes("img 1.jpg"));
  }
  if (layout.codePage932) {
    // 表 is 0x95 0x5C (its second byte that of `\`), ア 0x83 0x41, ヂ 0x83 0x61.
    File(Desk("表.txt"), "hyou");
    // A directory and a file whose second bytes, 0x41 and 0x61, are the ASCII codes of 'A' and
    // 'a', so folding case byte by byte would turn one character into the other.
    File(Desk("ア/ヂ.txt"), "dji");
  }
}

std::vector<std::string> LiveDrives::Environment() const {
  std::vector<std::string> env{"VYR_DRIVE_C=" + L(""), "VYR_DESKTOP=" + DeskPath("")};
  // The shortnames option goes to whichever drive takes 8.3 names: C: here, D: in the opposite
  // layout, neither in the plain one.
  if (layout_.kind == Kind::kLongToShort) env.push_back("VYR_DRIVE_C_OPTIONS=shortnames");
  if (layout_.kind != Kind::kPlain) env.push_back("VYR_DRIVE_D=" + L("", 'D'));
  if (layout_.kind == Kind::kShortToLong) env.push_back("VYR_DRIVE_D_OPTIONS=shortnames");
  if (layout_.codePage932) env.push_back("VYR_CODEPAGE=932");
  // A test run with a number of copy threads hands it on.
  if (const char* threads = std::getenv("VYR_COPY_THREADS"))
    env.push_back(std::string("VYR_COPY_THREADS=") + threads);
  return env;
}

testing::ProcessResult LiveDrives::MkArchive() {
  return testing::RunProcess(VYR_MKARCHIVE_PATH, {}, Environment());
}

testing::ProcessResult LiveDrives::Restore(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& extra, bool terminal) {
  std::vector<std::string> env = Environment();
  env.insert(env.end(), extra.begin(), extra.end());
  testing::ProcessOptions options;
  options.terminal = terminal;
  // With a terminal the error stream is joined to the output, so a test looks for messages there.
  options.errorToOutput = terminal;
  return testing::RunProcess(VYR_RESTORE_PATH, arguments, env, options);
}

testing::ProcessResult LiveDrives::Diff() {
  return testing::RunProcess(VYR_LSARCHIVE_PATH, {"--diff", "-q"}, Environment());
}

// The budget file as laid out reads "file word 0x21 written 1709288430 bytes 1,2,3". lstat keeps a
// symbolic link from being followed; links and FIFOs read as "file" but get no time or bytes, so a
// FIFO is never opened.
std::string EntryText(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "";
  std::string text = S_ISDIR(st.st_mode) ? "dir" : "file";
  char word[32];
  std::snprintf(word, sizeof word, " word 0x%x", e2e::AttributeWord(path));
  text += word;
  for (const std::string& key : vyr::testing::ListXattrs(path))
    if (key != "user.DOSATTRIB")
      text += " " + key + "=" + vyr::testing::GetXattr(path, key).value_or("?");
  if (S_ISREG(st.st_mode)) {
    // Small files as they are, large ones by their size and a hash, so that a message naming
    // one stays short.
    const std::string bytes = vyr::testing::ReadFile(path).value_or("<unreadable>");
    // std::hash promises equal results only within one run of a program, so these texts are for
    // comparing inside a test, not for storing.
    text += " written " + std::to_string(st.st_mtim.tv_sec) +
            (bytes.size() <= 256 ? " bytes " + bytes
                                 : " size " + std::to_string(bytes.size()) + " hash " +
                                       std::to_string(std::hash<std::string>{}(bytes)));
  }
  return text;
}

std::map<std::string, std::string> LiveDrives::Live() const {
  std::map<std::string, std::string> out;
  for (const std::string& relative : vyr::testing::ListTree(root_)) {
    // The drives' roots alone (an image mounted at `root_` holds more).
    if ((relative.rfind("C/", 0) != 0 && relative.rfind("D/", 0) != 0) || InStore(relative))
      continue;
    std::string text = EntryText(root_ + "/" + relative);
    // An entry that went away between the listing and its lstat gives an empty text and is left
    // out, as if never listed.
    if (!text.empty()) out[relative] = std::move(text);
  }
  return out;
}

std::map<std::string, std::string> LiveDrives::Everything() const {
  return e2e::FullSnapshot(root_);
}

std::vector<std::string> OldOrRestored(const std::map<std::string, std::string>& now,
                                       const std::map<std::string, std::string>& old,
                                       const std::map<std::string, std::string>& restored) {
  // The union of all three snapshots, so that a file missing from `now` is still checked.
  std::map<std::string, bool> paths;
  for (const auto* snapshot : {&now, &old, &restored})
    for (const auto& [path, text] : *snapshot) paths[path] = true;
  std::vector<std::string> problems;
  for (const auto& [path, unused] : paths) {
    if (path.find('\x01') != std::string::npos) continue;
    // Absence is a state like any other: a file missing now passes if either snapshot lacks it
    // too.
    const auto state = [&](const std::map<std::string, std::string>& s) {
      const auto it = s.find(path);
      return it == s.end() ? std::string("<absent>") : it->second;
    };
    const std::string is = state(now);
    if (path.ends_with('/')) {
      if (is != "<absent>" && !old.count(path) && !restored.count(path))
        problems.push_back(path + ": a directory neither before nor after");
      continue;
    }
    // With "a" before and "b" restored, "a" or "b" passes, while "c" or a missing file is
    // reported.
    if (is != state(old) && is != state(restored))
      problems.push_back(path + ": " + is + " (was " + state(old) + ", restored " +
                         state(restored) + ")");
  }
  return problems;
}

}  // namespace vyr::restore
