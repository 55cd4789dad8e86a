/*
 * Works out what an archiving run would meet under the present settings and shows it as text or
 * JSON. ReadConfig asks the host about the boot drive, the key-file lists, the listed paths and
 * the desktop, and gathers the answers in a ConfigModel, with a message in `failures` for each
 * obstacle it finds. ConfigText and ConfigJson ask the host nothing and only render that model, so
 * both forms rest on the same facts. Paths and names obtained through the host are converted from
 * the code page for output; the raw settings are shown without that conversion.
 */
#include "inspector/config_report.h"

#include "display/display_text.h"
#include "inspector/colours.h"
#include "inspector/json_report.h"
#include "inspector/layers.h"
#include "store/key_file_list.h"
#include "store/layout.h"

namespace vyr::inspector {
namespace {

// Used for the lookup and for both reports, so the name shown is the one that was searched for.
constexpr const char* kModuleName = "QUENTAL";

// The key-file list a first run writes when the store holds none: the two profiles, then the
// start-up files of the boot drive.
std::string DefaultListText(char boot) {
  // Only names that begin with a backslash get the drive in front. With boot drive C,
  // "\CONFIG.SYS" becomes "KEYFILE:C:\CONFIG.SYS", while "VYR.INI" stays "KEYFILE:VYR.INI". Each
  // line ends in CR LF.
  const std::string drive = std::string(1, boot) + ":";
  std::string text;
  for (const char* line : {"VYR.INI", "VYRSYS.INI", "\\CONFIG.SYS", "\\STARTUP.CMD",
                           "\\AUTOEXEC.BAT", "\\VYRINIT.CMD"})
    text += std::string("KEYFILE:") + (line[0] == '\\' ? drive : "") + line + "\r\n";
  return text;
}

// Sets both results on every call. Any failing status counts as not existing, not only a missing
// file, and `directory` can be true only together with `exists`.
void Check(Host& host, const std::string& path, bool* exists, bool* directory) {
  FileStatus info;
  *exists = host.HostQueryPathInfo(path.c_str(), &info) == status::kOk;
  *directory = *exists && (info.attributes & kAttrDirectory) != 0;
}

// Drive numbers count from 1: 1 is A, 26 is Z. Zero and anything above 26 give '?' rather than a
// stray character.
char DriveLetterOf(unsigned number) {
  return number >= 1 && number <= 26 ? static_cast<char>('A' + number - 1) : '?';
}

// Keeps a variable that is not set ("unset") apart from one set to nothing, which shows as two
// quotes.
std::string Setting(const std::optional<std::string>& value) {
  return value ? "'" + TerminalSafe(*value) + "'" : "unset";
}

// Each property is worded in both states, so a drive without options reads "long names, extended
// attributes, writable".
std::string OptionWords(const DriveSetup& d) {
  std::string words = d.shortNames ? "8.3 names only" : "long names";
  words += d.noEas ? ", no extended attributes" : ", extended attributes";
  words += d.readOnly ? ", write-protected" : ", writable";
  return words;
}

}  // namespace

// An obstacle is recorded and the reading goes on, so one call can report several and the model is
// filled in to the end.
ConfigModel ReadConfig(Host& host, const HostSetup& setup) {
  ConfigModel c;
  c.setup = setup;
  std::uint32_t bootNumber = 0;
  // A failed query or a number outside 1 to 26 falls back to C. This also keeps the index into
  // `drives` below between 0 and 25; for C it is 2.
  c.bootLetter =
      host.HostQueryBootDrive(&bootNumber) == status::kOk && bootNumber >= 1 && bootNumber <= 26
          ? DriveLetterOf(bootNumber)
          : 'C';
  const std::string boot = std::string(1, c.bootLetter) + ":";
  const DriveSetup& bootDrive = setup.drives[static_cast<std::size_t>(c.bootLetter - 'A')];
  // At most one of the two is reported: write protection matters only for a drive that is mapped.
  if (!bootDrive.mapped)
    c.failures.push_back("the boot drive " + boot + " is not mapped (" + bootDrive.notMapped + ")");
  else if (bootDrive.readOnly)
    c.failures.push_back("the boot drive " + boot + " is write-protected (option ro)");

  c.moduleSource = MessageModuleSource(setup, kModuleName);
  if (c.moduleSource.empty())
    c.failures.push_back(std::string("the message module ") + kModuleName +
                         " is not found in VYR_LIBPATH");

  // The lists as the tool reads them, with the tool's own reader.
  c.listPattern = layout::StorePathOf(boot, layout::kKeyListPattern);
  SearchHandle search = 0;
  FindEntry entry;
  // The mask names the read-only, hidden, system and archived bits, but not the directory bit. The
  // first call already fills `entry`, hence the do-while; any status other than success ends the
  // loop, and the search is closed only when it was opened.
  if (host.HostFindFirst(c.listPattern.c_str(), kAttrProtection | kAttrArchived, &search, &entry) ==
      status::kOk) {
    do {
      c.lists.push_back({entry.name, layout::StorePathOf(boot, entry.name), entry.status.size});
    } while (host.HostFindNext(search, &entry) == status::kOk);
    host.HostFindClose(search);
  }
  KeyFileList list;
  // Without a list the default text is parsed from memory, so its paths can be checked just like
  // those of a stored list although no list file is there yet.
  if (c.lists.empty()) {
    c.defaultList = true;
    const std::string text = DefaultListText(c.bootLetter);
    ParseKeyFileBuffer(host, text.data(), static_cast<std::uint32_t>(text.size()), &list);
  } else {
    ReadKeyFileLists(host, boot.c_str(), &list);
  }
  c.configSys = boot + "\\CONFIG.SYS";
  // Every path goes into the model before the list is released below, since the entries belong to
  // the list.
  for (std::uint16_t i = 0; i < list.count; ++i) {
    KeyPathCheck check;
    check.path = list.entries[i];
    Check(host, check.path, &check.exists, &check.directory);
    // An exact comparison: only the same spelling, drive and letter case included, counts as
    // naming CONFIG.SYS.
    if (check.path == c.configSys) c.namesConfigSys = true;
    c.keyPaths.push_back(std::move(check));
  }
  ReleaseKeyFileList(host, &list);
  // Needed only because Check writes two results; for CONFIG.SYS just the existence is kept. It is
  // looked up even when no list names it.
  bool directory = false;
  Check(host, c.configSys, &c.configSysExists, &directory);

  char desktop[kPathBufferSize] = {};
  // Zero from the shell means it gave no path; the desktop is then taken to be DESKTOP in the root
  // of the boot drive, such as C:\DESKTOP.
  c.desktopFromShell = host.ShellQueryDesktopPath(desktop, sizeof desktop) != 0;
  c.desktopPath = c.desktopFromShell ? std::string(desktop) : boot + "\\DESKTOP";
  bool exists = false;
  Check(host, c.desktopPath, &exists, &c.desktopIsDirectory);
  // CONFIG.SYS and the desktop matter to a run only when CONFIG.SYS is listed, as both copies
  // depend on that. Otherwise a missing desktop is shown in the report but is no failure.
  if (c.namesConfigSys) {
    if (!c.configSysExists) c.failures.push_back(c.configSys + " is listed but does not exist");
    if (!c.desktopIsDirectory)
      c.failures.push_back("the desktop " + c.desktopPath + " is not an existing directory");
  }
  return c;
}

std::string ConfigText(const ConfigModel& c, const CodePageText& page, bool colour) {
  auto paint = [&](const std::string& text, const char* code) { return Paint(colour, text, code); };
  // Converts to UTF-8 first and passes the result to TerminalSafe, so that the text checked is the
  // text printed.
  auto T = [&](const std::string& bytes) { return TerminalSafe(Utf8FromCodePage(page, bytes)); };
  const HostSetup& s = c.setup;
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\n"; };

  line(paint("Drives", kBold));
  for (std::size_t i = 0; i < s.drives.size(); ++i) {
    const DriveSetup& d = s.drives[i];
    const char letter = static_cast<char>('A' + i);
    // Drives with neither variable set are left out, except the boot drive, which is shown even
    // then because a run depends on it.
    if (!d.root && !d.options && letter != c.bootLetter) continue;
    std::string text =
        std::string("  ") + letter + ":  VYR_DRIVE_" + letter + " " + Setting(d.root);
    if (d.options)
      text += ", VYR_DRIVE_" + std::string(1, letter) + "_OPTIONS " + Setting(d.options);
    line(text);
    if (d.mapped)
      line("      root " + TerminalSafe(d.linuxRoot) + "   " + OptionWords(d));
    else
      line("      " + paint("not mapped", kRed) + ": " + TerminalSafe(d.notMapped));
  }
  line("");
  // A boot number of 0 in the setup is the case in which the fallback to C is spelled out after
  // the setting.
  line(paint("Boot drive", kBold) + "      " + std::string(1, c.bootLetter) +
       ":   VYR_BOOT_DRIVE " + Setting(s.bootSetting) +
       (s.bootDrive == 0 ? " is not one letter: the run falls back to C:" : ""));
  line(paint("Current drive", kBold) + "   " + std::string(1, DriveLetterOf(s.currentDrive)) +
       ":   VYR_CURRENT_DRIVE " + Setting(s.currentSetting));
  line(paint("Code page", kBold) + "       " + std::to_string(s.codePage) + "   VYR_CODEPAGE " +
       Setting(s.codePageSetting));
  line(paint("Message module", kBold) + "  " + kModuleName + ": " +
       (c.moduleSource.empty() ? paint("not found", kRed) : TerminalSafe(c.moduleSource)) +
       "   VYR_LIBPATH " + Setting(s.libPathSetting));
  line("");
  line(paint("Key-file lists", kBold) + "  " + T(c.listPattern) + "   " +
       (c.defaultList
            ? std::string("none yet: the run writes the default VYR.KEY")
            : std::to_string(c.lists.size()) + (c.lists.size() == 1 ? " list" : " lists")));
  for (const ListFile& l : c.lists)
    line("  " + T(l.name) + "   " + std::to_string(l.size) + (l.size == 1 ? " byte" : " bytes"));
  // A first pass finds the widest path so that the second can line up the states. Widths are taken
  // from the converted text, not from its bytes. With C:\STARTUP.CMD (14) as the widest,
  // C:\CONFIG.SYS (13) gets 14 - 13 + 2 = 3 spaces. No path is wider than `width`, so the unsigned
  // subtraction cannot wrap.
  std::size_t width = 0;
  for (const KeyPathCheck& k : c.keyPaths) width = std::max(width, DisplayWidth(T(k.path)));
  for (const KeyPathCheck& k : c.keyPaths) {
    const std::string shown = T(k.path);
    line("    " + shown + std::string(width - DisplayWidth(shown) + 2, ' ') +
         (k.exists ? (k.directory ? "a directory" : "exists") : "missing"));
  }
  line("  " + T(c.configSys) +
       (c.namesConfigSys ? " is listed: CONFIG.X and the desktop copy are made"
                         : " is not listed: no CONFIG.X and no desktop copy are made"));
  line("");
  line(paint("Desktop", kBold) + "         " + T(c.desktopPath) + "   " +
       (c.desktopFromShell
            ? "from VYR_DESKTOP"
            : "VYR_DESKTOP " + Setting(s.desktopSetting) + ": the boot drive's DESKTOP") +
       ", " + (c.desktopIsDirectory ? "an existing directory" : "not an existing directory"));
  // Diagnostics of the setup are notes only; they do not enter `failures` or change the verdict
  // below.
  for (const std::string& d : s.diagnostics) line("  note: " + TerminalSafe(d));
  line("");
  // An empty list means that none of ReadConfig's checks found an obstacle, not that a run is
  // bound to succeed; hence the careful wording.
  if (c.failures.empty()) {
    line(paint("A run would start", kGreen) + ": nothing known stops it");
  } else {
    line(paint("A run would fail", kRed) + ":");
    for (const std::string& f : c.failures) line("  " + T(f));
  }
  return out;
}

std::string ConfigJson(const ConfigModel& c, const CodePageText& page) {
  std::string out;
  // `w` and `j` write into the same document, so their calls must stay in output order. w.Text
  // takes code-page strings, j.String and j.Field the rest.
  StoreJson w(page, &out);
  JsonWriter& j = w.json();
  const HostSetup& s = c.setup;
  // An unset variable becomes null and one set to nothing an empty string, the distinction Setting
  // makes in the text.
  auto setting = [&](std::string_view name, const std::optional<std::string>& value) {
    j.Key(name);
    if (value)
      j.String(*value);
    else
      j.Null();
  };
  // Opens the outermost object, which the last EndObject of this function closes.
  w.BeginDocument();
  j.Key("drives");
  j.BeginArray();
  for (std::size_t i = 0; i < s.drives.size(); ++i) {
    const DriveSetup& d = s.drives[i];
    const char letter = static_cast<char>('A' + i);
    // The same condition as in ConfigText; change both together, or the two reports will list
    // different drives.
    if (!d.root && !d.options && letter != c.bootLetter) continue;
    j.BeginObject();
    j.Field("drive", std::string_view(std::string(1, letter) + ":"));
    setting("root", d.root);
    setting("options", d.options);
    j.Field("mapped", d.mapped);
    // Of linuxRoot and notMapped exactly one is null, depending on `mapped`; both keys are written
    // for every drive listed.
    j.Key("linuxRoot");
    if (d.mapped)
      j.String(d.linuxRoot);
    else
      j.Null();
    j.Field("shortNames", d.shortNames);
    j.Field("noEas", d.noEas);
    j.Field("readOnly", d.readOnly);
    j.Key("notMapped");
    if (d.mapped)
      j.Null();
    else
      j.String(d.notMapped);
    j.EndObject();
  }
  j.EndArray();
  j.Key("bootDrive");
  j.BeginObject();
  setting("setting", s.bootSetting);
  j.Field("drive", std::string_view(std::string(1, c.bootLetter) + ":"));
  // False when the setup holds no boot drive number, the case in which ConfigText mentions the
  // fallback.
  j.Field("told", s.bootDrive != 0);
  j.EndObject();
  j.Key("currentDrive");
  j.BeginObject();
  setting("setting", s.currentSetting);
  j.Field("drive", std::string_view(std::string(1, DriveLetterOf(s.currentDrive)) + ":"));
  j.EndObject();
  j.Key("codePage");
  j.BeginObject();
  setting("setting", s.codePageSetting);
  j.Field("number", s.codePage);
  j.EndObject();
  j.Key("messageModule");
  j.BeginObject();
  setting("libPath", s.libPathSetting);
  // The explicit string_view matters: a bare const char* converts to bool by a built-in
  // conversion, which C++ overload resolution prefers to a constructor call.
  j.Field("name", std::string_view(kModuleName));
  j.Key("source");
  if (c.moduleSource.empty())
    j.Null();
  else
    j.String(c.moduleSource);
  j.EndObject();
  j.Key("keyFiles");
  j.BeginObject();
  w.Text("pattern", c.listPattern);
  j.Field("defaultList", c.defaultList);
  j.Key("lists");
  j.BeginArray();
  for (const ListFile& l : c.lists) {
    j.BeginObject();
    w.Text("name", l.name);
    w.Text("path", l.path);
    j.Field("size", l.size);
    j.EndObject();
  }
  j.EndArray();
  j.Key("paths");
  j.BeginArray();
  for (const KeyPathCheck& k : c.keyPaths) {
    j.BeginObject();
    w.Text("path", k.path);
    j.Field("exists", k.exists);
    j.Field("directory", k.directory);
    j.EndObject();
  }
  j.EndArray();
  w.Text("configSys", c.configSys);
  j.Field("namesConfigSys", c.namesConfigSys);
  j.Field("configSysExists", c.configSysExists);
  j.EndObject();
  j.Key("desktop");
  j.BeginObject();
  setting("setting", s.desktopSetting);
  w.Text("path", c.desktopPath);
  j.Field("fromSetting", c.desktopFromShell);
  j.Field("isDirectory", c.desktopIsDirectory);
  j.EndObject();
  j.Key("diagnostics");
  j.BeginArray();
  for (const std::string& d : s.diagnostics) j.String(d);
  j.EndArray();
  // Despite its key this is an array of messages, not a boolean; empty means no obstacle was
  // found.
  j.Key("runWouldFail");
  j.BeginArray();
  for (const std::string& f : c.failures) j.String(Utf8FromCodePage(page, f));
  j.EndArray();
  j.EndObject();
  return out;
}

}  // namespace vyr::inspector
