// vyr-lsarchive run as a process on hostile stores: a store that vyr-mkarchive recorded, then
// changed on the Linux side the way a damaged or tampered drive can be (records naming one
// directory in many spellings, entries the host cannot show where the copies go, sparse files
// of gigabytes, a catalogue of hundreds of thousands of records). The output is judged
// against what is on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inspector/layers.h"
#include "inspector/tests/store_bytes.h"
#include "inspector/tests/tree_and_json.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#ifdef VYR_MKARCHIVE
namespace vyr::inspector {
namespace {

namespace fs = std::filesystem;
using testing::RecordFields;
using vyr::testing::MakeDirs;
using vyr::testing::ProcessResult;
using vyr::testing::ReadFile;
using vyr::testing::RunProcess;
using vyr::testing::WriteFile;

// An address-space limit cannot be put on a program built with AddressSanitizer, which
// reserves terabytes of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr const char* kPrlimit = "/usr/bin/prlimit";
// The limit the sparse stores are read under: a reader that held a file whole would need
// gigabytes.
constexpr const char* kMemoryLimit = "--as=536870912";  // 512 MiB

// The key files of the drive, relative to its root; the tool's default list names all four.
const std::vector<std::string> kKeyFiles = {"CONFIG.SYS", "STARTUP.CMD", "VYR/VYR.INI",
                                            "VYR/VYRSYS.INI"};

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

class HostileStore : public ::testing::Test {
 public:
  std::string Root() const { return dir_.path() + "/C"; }
  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Store(const std::string& relative) const { return At("VYR/ARCHIVES/" + relative); }
  std::vector<std::string> Environment() const {
    return {"VYR_DRIVE_C=" + Root(), "VYR_DESKTOP=C:\\DESKTOP"};
  }

  // A boot drive with its four key files and a desktop of `desktopFiles` files in folders of
  // ten.
  void LayOut(int desktopFiles) {
    MakeDirs(At("VYR"));
    for (const std::string& key : kKeyFiles) WriteFile(At(key), "key file " + key + "\r\n");
    for (int i = 0; i < desktopFiles; ++i) {
      const std::string folder = At("DESKTOP/F" + std::to_string(i / 10));
      MakeDirs(folder);
      WriteFile(folder + "/FILE" + std::to_string(i % 10) + ".TXT", "file " + std::to_string(i));
    }
  }
  // Runs vyr-mkarchive on the drive; its exit code.
  int Record() { return RunProcess(VYR_MKARCHIVE, {}, Environment()).exitCode; }

  // Replaces a store file's bytes on the Linux side (store files are read-only there).
  void Replace(const std::string& path, const std::string& bytes) {
    if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    WriteFile(path, bytes);
  }
  // Makes `path` a sparse file of `size` bytes that holds only zeros.
  void Sparse(const std::string& path, std::uintmax_t size) {
    Replace(path, "");
    fs::resize_file(path, size);
  }

  ProcessResult Inspect(const std::vector<std::string>& arguments) {
    return RunProcess(VYR_LSARCHIVE, arguments, Environment());
  }
  ProcessResult InspectLimited(const std::vector<std::string>& arguments,
                               const std::string& limit = kMemoryLimit) {
    std::vector<std::string> all{limit, VYR_LSARCHIVE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProcess(kPrlimit, all, Environment());
  }
  // Skips a test that needs an address-space limit where none can be put.
  bool CannotLimitMemory() const { return kAddressSanitizer || access(kPrlimit, X_OK) != 0; }

  vyr::testing::TempDir dir_;
};

TEST_F(HostileStore, ReadsAndShowsADirectoryNamedInManySpellingsOnce) {
  LayOut(40);
  ASSERT_EQ(Record(), 0);
  // The records name the archive directory in every spelling that reaches it, plus one that
  // names a missing directory twice (in two letter cases) and one the store directory itself.
  const std::vector<std::string> spellings = {
      "0X",    "0x",    "0X\\.",       "0x\\.\\.",        "0X\\.\\.\\.",      "0X.",
      ".\\0X", ".\\0x", ".\\.\\0X\\.", "0X\\DESKTOP\\..", "..\\ARCHIVES\\0X", "0X\\\\"};
  std::string catalogue;
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    RecordFields record;
    record.id = static_cast<std::uint32_t>(i);
    record.directory = spellings[i];
    catalogue += testing::RecordBytes(record);
  }
  for (const char* missing : {"3C", "3c"}) {
    RecordFields record;
    record.id = 0x3C;
    record.directory = missing;
    catalogue += testing::RecordBytes(record);
  }
  Replace(Store("ARCHIVES.$$$"), catalogue);

  const std::string before = testing::SnapshotTree(dir_.path());
  const ProcessResult r = Inspect({"--verify"});
  EXPECT_EQ(testing::SnapshotTree(dir_.path()), before) << "the drives changed";
  EXPECT_EQ(r.exitCode, 1) << r.err;  // the record 3C names a missing directory
  // One archive section for the directory, under its resolved path, every record's id in it.
  EXPECT_EQ(Count(r.out,
                  "\nArchive 0X   C:\\VYR\\ARCHIVES\\0X   records 0, 1, 2, 3, 4, 5, 6, 7, "
                  "8, 9, 10, 11\n"),
            1u)
      << r.out;
  EXPECT_EQ(Count(r.out, "\nArchive "), 2u) << r.out;
  std::string others;
  for (std::size_t i = 1; i < spellings.size(); ++i) others += (i == 1 ? "" : ", ") + spellings[i];
  EXPECT_EQ(Count(r.out, "  also named " + others + ": the same directory, shown once\n"), 1u);
  // The desktop copy and every key entry are read once.
  EXPECT_EQ(Count(r.out, "FILE7.TXT"), 4u);
  EXPECT_EQ(Count(r.out, "C:\\VYR\\ARCHIVES\\0X\\0  same"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "\nArchive 3C   C:\\VYR\\ARCHIVES\\3C   records 60, 60   missing\n"), 1u);
  EXPECT_EQ(Count(r.out, "  problem  "), 1u) << r.out;

  const ProcessResult json = Inspect({"--json"});
  ASSERT_TRUE(testing::IsValidJson(json.out));
  EXPECT_EQ(Count(json.out, "\"otherNames\": ["), 2u);  // two archive directories
  EXPECT_EQ(Count(json.out, "\"path\": \"C:\\\\VYR\\\\ARCHIVES\\\\0X\",\n"), 1u) << json.out;
}

// An entry planted in the archive directory before a run, under the name the first copy
// takes, that the host cannot show. Whatever the tool makes of it, --verify passes only when
// every key file has a copy of its bytes, and names each one that has none.
TEST_F(HostileStore, VerifyPassesOnlyWhenEveryKeyFileHasItsCopy) {
  struct Plant {
    const char* what;
    void (*make)(const std::string& at, const std::string& outside);
  };
  const Plant plants[] = {
      {"a FIFO",
       [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
      {"a link out of the drive",
       [](const std::string& at, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), at.c_str()), 0);
       }},
      {"a dangling link", [](const std::string& at,
                             const std::string&) { ASSERT_EQ(symlink("nowhere", at.c_str()), 0); }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    fs::remove_all(Root());
    LayOut(3);
    const std::string outside = dir_.path() + "/outside.txt";
    WriteFile(outside, "outside the drive");
    MakeDirs(Store("0X"));
    plant.make(Store("0X/0"), outside);
    Record();

    // Which key files have a copy of their bytes in 0X, judged on disk.
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(Store("0X")))
      if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename() != "KEYS.$$$")
        copies.push_back(ReadFile(entry.path()).value_or(""));
    std::vector<std::string> uncopied;
    for (const std::string& key : kKeyFiles) {
      const std::string bytes = ReadFile(At(key)).value_or("");
      bool found = false;
      for (const std::string& c : copies) found = found || c == bytes;
      if (!found) uncopied.push_back(key);
    }

    const ProcessResult r = Inspect({"--verify"});
    EXPECT_EQ(ReadFile(outside), "outside the drive");
    if (uncopied.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    for (std::string key : uncopied) {
      for (char& c : key)
        if (c == '/') c = '\\';
      const bool named =
          r.out.find("  problem  C:\\" + key + ": ") != std::string::npos ||
          r.out.find("  problem  \\" + key + ": ") != std::string::npos ||
          r.out.find(" (the archived copy of C:\\" + key + ")") != std::string::npos ||
          r.out.find("its source C:\\" + key + " ") != std::string::npos;
      EXPECT_TRUE(named) << key << " has no copy and no problem says so\n" << r.out;
    }
  }
}

TEST_F(HostileStore, ReadsGigabyteSparseFilesInBoundedMemory) {
  if (CannotLimitMemory())
    GTEST_SKIP() << "no address-space limit here (AddressSanitizer or no prlimit)";
  LayOut(3);
  ASSERT_EQ(Record(), 0);
  ASSERT_EQ(InspectLimited({"--verify"}).exitCode, 0);

  struct Case {
    const char* file;
    std::uintmax_t size;
    int exitCode;
    std::string line;  // a line the report holds
  };
  const Case cases[] = {
      {"VYR/BOOT/ALTF1MID.SCR", 3ull << 30, 1,
       "  problem  C:\\VYR\\BOOT\\ALTF1MID.SCR: 3221225472 bytes, more than vyr-lsarchive judges "
       "of one line: not read\n"},
      // The tool takes a list in one block of its size and skips one it has no block for.
      {"VYR/ARCHIVES/VYR.KEY", 5ull << 30, 0,
       "  VYR.KEY   4294967295 bytes   not read: too large, the tool skips it too\n"},
      {"VYR/ARCHIVES/0X/KEYS.$$$", 5ull << 30, 1,
       "  problem  C:\\VYR\\ARCHIVES\\0X\\KEYS.$$$: 4294967295 bytes, but its count of 0 entries "
       "needs 2\n"},
      {"VYR/BOOT/ARCHBASE.$$$", 3ull << 30, 0,
       "  note: 3221225472 bytes, not 512: the first 512 are shown\n"},
      // 3 GiB of zero records: the first 262144 are read, and that is said.
      {"VYR/ARCHIVES/ARCHIVES.$$$", 3ull << 30, 1,
       "  problem  C:\\VYR\\ARCHIVES\\ARCHIVES.$$$: 3221225472 bytes, more than the 262144 records "
       "vyr-lsarchive judges: only those are read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string keep = ReadFile(At(c.file)).value();
    Sparse(At(c.file), c.size);
    const ProcessResult r = InspectLimited({"--verify"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out.substr(0, 4000);
    const ProcessResult json = InspectLimited({"--json", "--verify"});
    EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
    EXPECT_TRUE(testing::IsValidJson(json.out));
    Replace(At(c.file), keep);
  }
}

TEST_F(HostileStore, AShortageOfMemoryEndsWithExitTwoAndAMessage) {
  if (CannotLimitMemory())
    GTEST_SKIP() << "no address-space limit here (AddressSanitizer or no prlimit)";
  LayOut(3);
  ASSERT_EQ(Record(), 0);
  Sparse(Store("ARCHIVES.$$$"), 3ull << 30);
  // 32 MiB: the 262,144 records read run out of it (the report, written as it is made, would
  // fit in 64 MiB).
  const ProcessResult r = InspectLimited({"--verify"}, "--as=33554432");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, "vyr-lsarchive: not enough memory to read the store\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(HostileStore, ACatalogueOfManyDirectoriesShowsEachOnce) {
  LayOut(3);
  ASSERT_EQ(Record(), 0);
  // 20,000 records, each naming its own directory in one of two letter cases; only 0X exists.
  std::string catalogue = testing::RecordBytes(RecordFields{});
  constexpr int kRecords = 20000;
  for (int i = 1; i < kRecords; ++i) {
    RecordFields record;
    record.id = static_cast<std::uint32_t>(i);
    char name[16];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "%x" : "%X", 0xA0000 + i / 2);
    record.directory = name;
    catalogue += testing::RecordBytes(record);
  }
  Replace(Store("ARCHIVES.$$$"), catalogue);
  const ProcessResult r = Inspect({"--verify"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Count(r.out, "\nArchive "), 1u + kRecords / 2) << r.out.substr(0, 4000);
  EXPECT_EQ(Count(r.out, ": missing (named by catalogue record"), kRecords / 2u);
  EXPECT_NE(r.out.find("\nArchive a0001   C:\\VYR\\ARCHIVES\\a0001   records 2, 3   missing\n"
                       "  also named A0001: the same directory, shown once\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vyr::inspector
#endif
