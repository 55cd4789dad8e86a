// A catalogue rewrite from arbitrary catalogue bytes: the result is whole records, every record
// of another id kept in its order, the new record last, and no temporary left.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "store/catalogue.h"

namespace {

// Reads the record's first four bytes as a little-endian id: bytes 01 02 00 00 give 0x0201, which
// is 513.
std::uint32_t IdOf(const unsigned char* record) {
  return static_cast<std::uint32_t>(record[0]) | static_cast<std::uint32_t>(record[1]) << 8 |
         static_cast<std::uint32_t>(record[2]) << 16 | static_cast<std::uint32_t>(record[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr;
  // Inputs beyond 64 records are skipped, which bounds the work of one run.
  if (size > 64 * kArchiveRecordSize) return 0;
  static const std::string store = fuzz::Scratch() / "VYR/ARCHIVES";
  static const bool made = (testing::MakeDirs(store), true);
  (void)made;
  // The store directory outlives a single run, so both files of the run before must go first; a
  // leftover ARCHIVES.BAK would trip the last check.
  unlink((store + "/ARCHIVES.$$$").c_str());
  unlink((store + "/ARCHIVES.BAK").c_str());
  testing::WriteFile(store + "/ARCHIVES.$$$",
                     std::string(reinterpret_cast<const char*>(data), size));

  ArchiveRecord fresh;
  fresh.tag = 'X';
  std::strcpy(fresh.label, "Originally installed Archive");
  std::strcpy(fresh.directoryName, "0X");
  std::strcpy(fresh.desktopPath, "C:\\Desktop");
  const ArchiveRecordBytes record = EncodeArchiveRecord(fresh);

  auto host = fuzz::HostOn(fuzz::Scratch().path());
  const std::uint32_t done = RewriteCatalogue(*host, "C:\\VYR\\ARCHIVES", 0, 1, record.data());
  fuzz::Check(done == 1, "the rewrite failed on a healthy drive");

  std::string expected;
  // Only whole records are expected to survive: an input of two records and 5 bytes yields two,
  // and the 5 bytes vanish.
  for (std::size_t at = 0; at + kArchiveRecordSize <= size; at += kArchiveRecordSize) {
    // The rewrite is called with id 0, so records with that id are left out of the expectation.
    if (IdOf(data + at) != 0) {
      expected.append(reinterpret_cast<const char*>(data + at), kArchiveRecordSize);
    }
  }
  expected.append(reinterpret_cast<const char*>(record.data()), record.size());
  const auto result = testing::ReadFile(store + "/ARCHIVES.$$$");
  // This must come before the checks below, which dereference the optional.
  fuzz::Check(result.has_value(), "no catalogue after the rewrite");
  fuzz::Check(result->size() % kArchiveRecordSize == 0, "a partial record in the catalogue");
  fuzz::Check(*result == expected, "records of other ids lost, changed or reordered");
  fuzz::Check(!testing::Exists(store + "/ARCHIVES.BAK"), "ARCHIVES.BAK left behind");
  return 0;
}
