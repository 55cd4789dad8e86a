// The fixture of the tests that run vyr-lsarchive as a process: drives in a temporary
// directory, a store laid out byte for byte as a successful run leaves it, and a run that
// checks that nothing below the drives changed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inspector/layers.h"
#include "inspector/tests/store_bytes.h"
#include "inspector/tests/tree_and_json.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace vyr::inspector {

inline constexpr long kArchivedAt = 1709288430;  // 2024-03-01, an even second

class LsArchive : public ::testing::Test {
 public:
  // Linux path of `vyrPath` (e.g. "VYR\BOOT\CONFIG.X") on drive `letter`.
  std::string P(const std::string& vyrPath, char letter = 'C') const {
    std::string rel = vyrPath;
    for (char& c : rel)
      if (c == '\\') c = '/';
    return dir_ / (std::string(1, letter) + (rel.empty() ? "" : "/" + rel));
  }

  void File(const std::string& vyrPath, const std::string& bytes, std::uint32_t word,
            char letter = 'C') {
    const std::string path = P(vyrPath, letter);
    vyr::testing::MakeDirs(std::filesystem::path(path).parent_path());
    vyr::testing::WriteFile(path, bytes);
    testing::SetMtime(path, kArchivedAt);
    testing::SetAttributeWord(path, word);
  }

  // What a successful run leaves: two key files archived, one that could not be copied,
  // CONFIG.X, a desktop copy with long names, the record of id 0 and the recovery line.
  void BuildStore(char letter = 'C') {
    const std::string d(1, letter);
    vyr::testing::MakeDirs(P("", letter));
    File("CONFIG.SYS", "DEVICE=X\r\n", 0x20, letter);
    File("STARTUP.CMD", "@echo off\r\n", 0x25, letter);
    File("VYR\\BOOT\\ARCHBASE.$$$", testing::ControlBlockBytes(d + ":\\VYR\\ARCHIVES"), 0x21,
         letter);
    File("VYR\\ARCHIVES\\VYR.KEY",
         "KEYFILE:" + d + ":\\CONFIG.SYS\r\nKEYFILE:" + d + ":\\STARTUP.CMD\r\nKEYFILE:" + d +
             ":\\MISSING.TXT\r\n",
         0x21, letter);
    File("VYR\\ARCHIVES\\0X\\0", "DEVICE=X\r\n", 0x01, letter);
    File("VYR\\ARCHIVES\\0X\\1", "@echo off\r\n", 0x01, letter);
    const std::string archive = d + ":\\VYR\\ARCHIVES\\0X\\";
    File("VYR\\ARCHIVES\\0X\\KEYS.$$$",
         testing::KeyIndexBytes({{0x20, d + ":\\CONFIG.SYS", archive + "0"},
                                 {0x25, d + ":\\STARTUP.CMD", archive + "1"},
                                 {0x00, d + ":\\MISSING.TXT", ""}}),
         0x20, letter);
    testing::RecordFields record;
    record.desktop = d + ":\\DESKTOP";
    File("VYR\\ARCHIVES\\ARCHIVES.$$$", testing::RecordBytes(record), 0x21, letter);
    File("VYR\\BOOT\\CONFIG.X", "DEVICE=X\r\n", 0x21, letter);
    File("VYR\\BOOT\\ALTF1MID.SCR", "   0Originally installed Archive 03-01-2024 10:20:30\r\n",
         0x21, letter);
    File("VYR\\ARCHIVES\\0X\\DESKTOP\\NOTES.TXT", "notes", 0x20, letter);
    vyr::testing::SetXattr(P("VYR\\ARCHIVES\\0X\\DESKTOP\\NOTES.TXT", letter), "user..LONGNAME",
                           testing::LongNameBytes("Notes for Monday.txt"));
    File("VYR\\ARCHIVES\\0X\\DESKTOP\\README", "read me", 0x20, letter);
    File("VYR\\ARCHIVES\\0X\\DESKTOP\\TRAVEL_P\\IMG1.JPG", "jpeg", 0x20, letter);
    vyr::testing::SetXattr(P("VYR\\ARCHIVES\\0X\\DESKTOP\\TRAVEL_P", letter), "user..LONGNAME",
                           testing::LongNameBytes("Travel Photos"));
  }

#ifdef VYR_MKARCHIVE
  // Runs vyr-mkarchive with `environment` and expects it to succeed.
  void Record(const std::vector<std::string>& environment) {
    const vyr::testing::ProcessResult made =
        vyr::testing::RunProcess(VYR_MKARCHIVE, {}, environment);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
#endif

  // What the original archive's desktop copy on drive C: holds, as ListTree gives it.
  std::vector<std::string> ArchivedDesktop() const {
    return vyr::testing::ListTree(P("VYR\\ARCHIVES\\0X\\DESKTOP"));
  }

  std::vector<std::string> Environment() const {
    return {"VYR_DRIVE_C=" + P(""), "VYR_BOOT_DRIVE=C"};
  }

  // Runs vyr-lsarchive and checks that the drives are exactly as they were.
  vyr::testing::ProcessResult Run(const std::vector<std::string>& arguments,
                                  std::vector<std::string> environment = {},
                                  bool terminal = false) {
    if (environment.empty()) environment = Environment();
    const std::string before = testing::SnapshotTree(dir_.path());
    vyr::testing::ProcessOptions options;
    options.terminal = terminal;
    vyr::testing::ProcessResult r =
        vyr::testing::RunProcess(VYR_LSARCHIVE, arguments, environment, options);
    EXPECT_EQ(testing::SnapshotTree(dir_.path()), before) << "the drives changed";
    return r;
  }

  vyr::testing::TempDir dir_;
};

// The line of `text` that holds `needle`, or "" when none does.
inline std::string LineWith(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  const std::size_t start = text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

}  // namespace vyr::inspector
