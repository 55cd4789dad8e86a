#include "tests/powercut/drive_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/test_support.h"

namespace vyr::powercut {
namespace {

using testing::MakeDirs;
using testing::WriteFile;

// `size` bytes that differ from block to block, so that a block left out shows.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>((state >> 16) & 0xFF);
  }
  return bytes;
}

// Read-only as the host keeps it: the attribute word and no write bits.
void MakeReadOnly(const std::string& path) {
  testing::SetXattr(path, "user.DOSATTRIB", "0x21");
  chmod(path.c_str(), 0444);
}

// What ChangeDesktop takes off the desktop: files, then the folder they leave empty.
const char* const kRemovedFiles[] = {"obsolete.txt", "Old Notes/gone.txt"};
const char kRemovedFolder[] = "Old Notes";
const char kReadOnlyFile[] = "Old Notes/gone.txt";

}  // namespace

StoreFacts LayOutDrive(const std::string& top, DesktopPlace place) {
  const std::string root = top + "/C";
  StoreFacts facts;
  facts.configSys =
      "MEMORY=AUTO\r\nSHELL=C:\\VYR\\VYRSHELL.EXE\r\n" + std::string(900, 'R') + "\r\n";
  facts.keys = {
      {"\\VYR\\VYR.INI", "VYR/VYR.INI", "[Desktop]\r\n" + Pattern(40000, 1)},
      {"\\VYR\\VYRSYS.INI", "VYR/VYRSYS.INI", std::string("[Devices]\r\nDisplay=VGA\r\n")},
      {"C:\\CONFIG.SYS", "CONFIG.SYS", facts.configSys},
      {"C:\\STARTUP.CMD", "STARTUP.CMD", std::nullopt},
      {"C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT", std::string("@ECHO OFF\r\n")},
      {"C:\\VYRINIT.CMD", "VYRINIT.CMD", std::nullopt},
  };
  MakeDirs(root + "/VYR/ARCHIVES");
  for (const KeyFile& key : facts.keys) {
    if (key.content) WriteFile(root + "/" + key.linuxRelative, *key.content);
  }

  facts.mapsNames = place == DesktopPlace::kLongNameDrive;
  facts.desktopVyrPath = facts.mapsNames ? "D:\\My Desktop" : "C:\\Desktop";
  facts.desktopLinuxRelative = facts.mapsNames ? "D/My Desktop" : "C/Desktop";
  // Under 8.3 names the annual reports share one name, and so do the folders Project Alpha
  // and PROJECT_ (each with a NOTE.TXT of its own).
  facts.desktopFiles = {
      {"readme.txt", "read me first\r\n"},
      {"A Long Document Name.text", "a document with a long name\r\n"},
      {"Travel Photos/beach one.jpg", Pattern(196608, 2)},
      {"Travel Photos/Summer by the Lake/packing list.txt", "tent, map\r\n"},
      {"Project Alpha/plan.text", Pattern(5000, 3)},
      {"Project Alpha/NOTE.TXT", "a note on Project Alpha\r\n"},
      {"PROJECT_/NOTE.TXT", "a note in the folder PROJECT_\r\n"},
      {"Annual Report 1.doc", "the first annual report\r\n"},
      {"Annual Report 2.doc", "the second annual report\r\n"},
      {"obsolete.txt", "removed from the desktop after the first run\r\n"},
      {"Old Notes/gone.txt", "read-only, removed after the first run\r\n"},
  };
  facts.desktopDirs = {"Travel Photos", "Travel Photos/Summer by the Lake",
                       "Project Alpha", "PROJECT_",
                       "Empty Folder",  kRemovedFolder};
  const std::string desktop = top + "/" + facts.desktopLinuxRelative;
  for (const std::string& dir : facts.desktopDirs) MakeDirs(desktop + "/" + dir);
  for (const auto& [relative, content] : facts.desktopFiles) {
    WriteFile(desktop + "/" + relative, content);
  }
  MakeReadOnly(desktop + "/" + kReadOnlyFile);

  facts.otherRecords = {OtherRecord(3, "Archive three"), OtherRecord(5, "Archive five")};
  const std::string catalogue = root + "/VYR/ARCHIVES/ARCHIVES.$$$";
  WriteFile(catalogue, facts.otherRecords[0] + facts.otherRecords[1]);
  MakeReadOnly(catalogue);
  return facts;
}

void ChangeDesktop(const std::string& top, StoreFacts* facts) {
  const std::string desktop = top + "/" + facts->desktopLinuxRelative;
  for (const char* relative : kRemovedFiles) {
    unlink((desktop + "/" + relative).c_str());
    std::erase_if(facts->desktopFiles, [&](const auto& file) { return file.first == relative; });
  }
  rmdir((desktop + "/" + kRemovedFolder).c_str());
  std::erase(facts->desktopDirs, kRemovedFolder);
  for (auto& [relative, content] : facts->desktopFiles) {
    if (relative != "readme.txt") continue;
    content = "read me first, changed since the first run\r\n";
    WriteFile(desktop + "/" + relative, content);
  }
}

std::vector<std::string> DriveEnvironment(const std::string& top, const StoreFacts& facts,
                                          bool traced) {
  // One copy thread: strace numbers the calls of each thread apart, and threads would make
  // their order differ from run to run.
  std::vector<std::string> env = {"VYR_DRIVE_C=" + top + "/C", "VYR_BOOT_DRIVE=C",
                                  "VYR_DESKTOP=" + facts.desktopVyrPath, "VYR_COPY_THREADS=1"};
  if (facts.mapsNames) {
    env.push_back("VYR_DRIVE_C_OPTIONS=shortnames");
    env.push_back("VYR_DRIVE_D=" + top + "/D");
  }
  // LeakSanitizer cannot stop the process's threads under strace; its other checks stay.
  if (traced) env.push_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

}  // namespace vyr::powercut
