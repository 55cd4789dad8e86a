// The smallest case of each fault that the sweeps found, so that each stays mended on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "driver/run.h"
#include "host/fault_host.h"
#include "store/key_snapshot.h"
#include "tests/support/test_support.h"

namespace vyr::reliability {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::WriteFile;

// An I/O error while the snapshot probes whether a hexadecimal name is taken must not make it
// take the name: the second key file's copy would replace the first one's, and KEYS.$$$ would
// name one copy for both.
TEST(FoundFaults, SnapshotNeverReplacesAnEarlierCopyWhenANameProbeFails) {
  testing::TempDir dir;
  MakeDirs(dir / "C/VYR/ARCHIVES");
  WriteFile(dir / "C/FIRST.TXT", "first key file");
  WriteFile(dir / "C/SECOND.TXT", "second key file");
  auto linux = testing::MakeHost({"VYR_DRIVE_C=" + dir / "C", "VYR_BOOT_DRIVE=C"});
  FaultHost host(*linux);
  // The second key file's first probe, of C:\VYR\ARCHIVES\0X\0 (taken by the first copy).
  host.FailOperation(Operation::kHostFindFirst, status::kIoError, 2, "0X\\0");

  char first[] = "C:\\FIRST.TXT";
  char second[] = "C:\\SECOND.TXT";
  KeyFileList list;
  list.count = 2;
  list.entries[0] = first;
  list.entries[1] = second;
  std::uint32_t configSys = 0;
  SnapshotKeyFiles(host, "C:", "C:\\VYR\\ARCHIVES", "0X", 2, list, &configSys);

  const auto index = ReadFile(dir / "C/VYR/ARCHIVES/0X/KEYS.$$$");
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ(index->size(), 2u + 2 * kKeyFileEntrySize);
  std::set<std::string> copies;
  for (std::size_t i = 0; i < 2; ++i) {
    const KeyFileEntry entry = DecodeKeyFileEntry(
        reinterpret_cast<const unsigned char*>(index->data()) + 2 + kKeyFileEntrySize * i);
    const std::string archived = entry.archivedPath;
    if (archived.empty()) continue;  // a copy that was not made is allowed
    EXPECT_TRUE(copies.insert(archived).second) << archived << " is named by both entries";
    const std::string name = archived.substr(archived.rfind('\\') + 1);
    EXPECT_EQ(ReadFile(dir / ("C/VYR/ARCHIVES/0X/" + name)),
              i == 0 ? "first key file" : "second key file")
        << "entry " << i << ": the copy does not hold its key file";
  }
}

// A shortage of memory in the store preparation of a first run must not end in exit code 0
// with no recovery line: the archive would be recorded but never offered.
TEST(FoundFaults, FirstRunThatSucceedsAlwaysLeavesTheRecoveryLine) {
  testing::TempDir dir;
  MakeDirs(dir / "C/Desktop");
  WriteFile(dir / "C/CONFIG.SYS", "config");
  auto linux = testing::MakeHost(
      {"VYR_DRIVE_C=" + dir / "C", "VYR_BOOT_DRIVE=C", "VYR_DESKTOP=C:\\Desktop"});
  FaultHost host(*linux);
  host.FailAllocAt(1);  // the first block of the run, taken by the store preparation
  const int code = RunMkArchive(host);
  if (code == 0) {
    EXPECT_TRUE(testing::Exists(dir / "C/VYR/BOOT/ALTF1MID.SCR"))
        << "exit code 0, yet no recovery line offers the archive";
  }
}

}  // namespace
}  // namespace vyr::reliability
