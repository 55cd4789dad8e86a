#include "tests/reliability/fixture_drive.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>

namespace vyr::reliability {
namespace {

using testing::MakeDirs;
using testing::SetXattr;
using testing::WriteFile;

constexpr long kSentinelMtime = 946684800;  // a fixed moment the sweeps must not change
const char kSentinelText[] = "outside the drives: never read, never written";

void PutLe(std::string& bytes, std::size_t offset, unsigned value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void PutText(std::string& bytes, std::size_t offset, const std::string& text) {
  bytes.replace(offset, text.size(), text);
}

// A file left read-only the way the host keeps it: the attribute word and no write bits.
void MakeReadOnly(const std::string& path) {
  SetXattr(path, "user.DOSATTRIB", "0x21");
  chmod(path.c_str(), 0444);
}

}  // namespace

const char* LayoutName(Layout layout) {
  return layout == Layout::kPlain ? "plain" : "mapped-desktop";
}

std::string CatalogueRecordBytes(unsigned id, const std::string& label, unsigned year) {
  std::string bytes(614, '\0');
  PutLe(bytes, 0, id, 4);
  bytes[4] = 'X';
  bytes[6] = 10;  // 10:20:30.40, 5 June
  bytes[7] = 20;
  bytes[8] = 30;
  bytes[9] = 40;
  bytes[10] = 5;
  bytes[11] = 6;
  PutLe(bytes, 12, year, 2);
  PutText(bytes, 21, label);
  PutText(bytes, 102, std::to_string(id) + "X");
  PutText(bytes, 358, "C:\\Desktop");
  return bytes;
}

const std::vector<KeyPath>& FixtureKeyPaths() {
  static const std::vector<KeyPath> paths = {
      {"\\VYR\\VYR.INI", "VYR/VYR.INI", "[user profile]\r\n", true},
      {"\\VYR\\VYRSYS.INI", "VYR/VYRSYS.INI", "", false},
      {"C:\\CONFIG.SYS", "CONFIG.SYS", "PROTSHELL=shell\r\n", true},
      {"C:\\STARTUP.CMD", "STARTUP.CMD", "", false},
      {"C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT", "@echo off\r\n", true},
      {"C:\\VYRINIT.CMD", "VYRINIT.CMD", "", false},
  };
  return paths;
}

std::string DefaultKeyList() {
  return "KEYFILE:VYR.INI\r\nKEYFILE:VYRSYS.INI\r\nKEYFILE:C:\\CONFIG.SYS\r\n"
         "KEYFILE:C:\\STARTUP.CMD\r\nKEYFILE:C:\\AUTOEXEC.BAT\r\nKEYFILE:C:\\VYRINIT.CMD\r\n";
}

FixtureDrive::FixtureDrive(Layout layout) : layout_(layout) {
  MakeDirs(OnC("VYR/ARCHIVES"));
  for (const KeyPath& key : FixtureKeyPaths()) {
    if (key.exists) WriteFile(OnC(key.linuxRelative), key.content);
  }

  record3 = CatalogueRecordBytes(3, "Archive three", 2001);
  record5 = CatalogueRecordBytes(5, "Archive five", 2003);
  originalCatalogue = record3 + CatalogueRecordBytes(0, "Older original", 1999) + record5;
  WriteFile(OnC("VYR/ARCHIVES/ARCHIVES.$$$"), originalCatalogue);
  MakeReadOnly(OnC("VYR/ARCHIVES/ARCHIVES.$$$"));

  desktopFiles = {
      {"readme.txt", "read me first"},
      {"A Long Document Name.text", "a document with a long name"},
      {"Travel Photos/beach one.jpg", "beach"},
      {"Travel Photos/Sub/deep.txt", "deep inside"},
      {"Project Alpha/a.txt", "alpha"},
      {"Project Beta/b.txt", "beta"},
  };
  const std::string desktop = DesktopDir();
  for (const auto& [relative, content] : desktopFiles) {
    const std::string path = desktop + "/" + relative;
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteFile(path, content);
  }

  environment_ = {"VYR_DRIVE_C=" + dir_ / "C", "VYR_BOOT_DRIVE=C",
                  "VYR_DESKTOP=" + DesktopVyrPath()};
  // The threads of a tree copy, as the sweep is run with.
  if (const char* threads = std::getenv("VYR_COPY_THREADS")) {
    environment_.push_back(std::string("VYR_COPY_THREADS=") + threads);
  }
  if (layout == Layout::kPlain) {
    // What an earlier run left: a read-only copy, an index, a desktop copy, a recovery line.
    MakeDirs(OnC("VYR/ARCHIVES/0X/DESKTOP"));
    MakeDirs(OnC("VYR/BOOT"));
    WriteFile(OnC("VYR/ARCHIVES/0X/0"), "stale copy");
    MakeReadOnly(OnC("VYR/ARCHIVES/0X/0"));
    WriteFile(OnC("VYR/ARCHIVES/0X/KEYS.$$$"), std::string(2, '\0'));
    WriteFile(OnC("VYR/ARCHIVES/0X/DESKTOP/old.txt"), "old desktop file");
    originalRecoveryLine = "   0Older original 01-01-99\r\n";
    hadRecoveryLine = true;
    WriteFile(OnC("VYR/BOOT/ALTF1MID.SCR"), originalRecoveryLine);
    MakeReadOnly(OnC("VYR/BOOT/ALTF1MID.SCR"));
  } else {
    environment_.push_back("VYR_DRIVE_C_OPTIONS=shortnames");
    environment_.push_back("VYR_DRIVE_D=" + dir_ / "D");
  }

  MakeDirs(dir_ / "outside/empty");
  WriteFile(dir_ / "outside/sentinel.txt", kSentinelText);
  utimbuf times{kSentinelMtime, kSentinelMtime};
  utime((dir_ / "outside/sentinel.txt").c_str(), &times);
  sentinelMtime_ = kSentinelMtime;
}

std::string FixtureDrive::DesktopDir() const {
  return layout_ == Layout::kPlain ? OnC("Desktop") : OnD("My Desktop");
}

std::string FixtureDrive::DesktopVyrPath() const {
  return layout_ == Layout::kPlain ? "C:\\Desktop" : "D:\\My Desktop";
}

std::vector<std::string> FixtureDrive::CheckOutsideUntouched() const {
  std::vector<std::string> problems;
  const std::string sentinel = dir_ / "outside/sentinel.txt";
  if (testing::ReadFile(sentinel) != std::string(kSentinelText)) {
    problems.push_back("the sentinel file outside the drives changed");
  }
  struct stat st;
  if (stat(sentinel.c_str(), &st) != 0 || st.st_mtime != sentinelMtime_) {
    problems.push_back("the sentinel file's last-write time changed");
  }
  if (testing::ListTree(dir_ / "outside") != std::vector<std::string>{"empty/", "sentinel.txt"}) {
    problems.push_back("the directory outside the drives gained or lost entries");
  }
  return problems;
}

}  // namespace vyr::reliability
