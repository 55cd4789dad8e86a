// HostCompareFiles: each pair's bytes compared, whatever the number of copy threads and across
// the groups the host opens at once; each pair gets its own outcome, the status HostOpen would
// give where a file cannot be opened.
#include <string>
#include <vector>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

class CompareFilesTest : public FilesTest,
                         public ::testing::WithParamInterface<const char*> {  // copy threads
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    AddEnv(std::string("VYR_COPY_THREADS=") + GetParam());
  }
};

TEST_P(CompareFilesTest, GivesEachPairItsOwnOutcome) {
  // Beyond one read of the host's: a difference far into a large file.
  std::string large(600000, 'x');
  WriteFile(c_ / "large.a", large);
  large[512345] = 'y';
  WriteFile(c_ / "large.b", large);
  WriteFile(c_ / "same.a", "same bytes");
  WriteFile(c_ / "same.b", "same bytes");
  WriteFile(c_ / "other.a", "abcdef");
  WriteFile(c_ / "other.b", "abcXef");
  WriteFile(c_ / "short.a", "abc");
  WriteFile(c_ / "short.b", "abcdef");
  WriteFile(c_ / "empty.a", "");
  WriteFile(c_ / "empty.b", "");
  MakeDirs(c_ / "folder");

  struct Case {
    const char* first;
    const char* second;
    HostStatus status;
    bool failedOnSecond;
    bool same;
    std::uint64_t differsAt;
  };
  const std::vector<Case> cases = {
      {"C:\\SAME.A", "C:\\same.b", status::kOk, false, true, 0},
      {"C:\\large.a", "C:\\large.b", status::kOk, false, false, 512345},
      {"C:\\other.a", "C:\\other.b", status::kOk, false, false, 3},
      {"C:\\short.a", "C:\\short.b", status::kOk, false, false, 3},
      {"C:\\empty.a", "C:\\empty.b", status::kOk, false, true, 0},
      {"C:\\gone.a", "C:\\same.b", status::kFileNotFound, false, false, 0},
      {"C:\\same.a", "C:\\folder", status::kAccessDenied, true, false, 0},
      {"C:\\same.a", "C:\\nowhere\\x", status::kPathNotFound, true, false, 0},
  };
  std::vector<FileCompareRequest> requests(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    requests[i].first = cases[i].first;
    requests[i].second = cases[i].second;
  }
  EXPECT_EQ(host().HostCompareFiles(requests.data(), static_cast<std::uint32_t>(requests.size())),
            status::kFileNotFound);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first + std::string(" ") + cases[i].second);
    EXPECT_EQ(requests[i].status, cases[i].status);
    if (cases[i].status != status::kOk) {
      EXPECT_EQ(requests[i].failedOnSecond, cases[i].failedOnSecond);
      EXPECT_FALSE(requests[i].failedReading);
      continue;
    }
    EXPECT_EQ(requests[i].same, cases[i].same);
    if (!cases[i].same) {
      EXPECT_EQ(requests[i].differsAt, cases[i].differsAt);
    }
  }
}

// More pairs than the host opens at once: every one is compared, in its place.
TEST_P(CompareFilesTest, ComparesEveryPairOfALongCall) {
  constexpr std::size_t kPairs = 700;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kPairs; ++i) {
    const std::string n = std::to_string(i);
    WriteFile(c_ / ("a" + n), "file " + n);
    WriteFile(c_ / ("b" + n), i % 7 == 0 ? "FILE " + n : "file " + n);
    names.push_back("C:\\a" + n);
    names.push_back("C:\\b" + n);
  }
  std::vector<FileCompareRequest> requests(kPairs);
  for (std::size_t i = 0; i < kPairs; ++i) {
    requests[i].first = names[2 * i].c_str();
    requests[i].second = names[2 * i + 1].c_str();
    requests[i].expectedSize = 1 << 20;  // worth the threads, whatever the bytes
  }
  ASSERT_EQ(host().HostCompareFiles(requests.data(), kPairs), status::kOk);
  for (std::size_t i = 0; i < kPairs; ++i) {
    EXPECT_EQ(requests[i].status, status::kOk) << i;
    EXPECT_EQ(requests[i].same, i % 7 != 0) << i;
    if (i % 7 == 0) {
      EXPECT_EQ(requests[i].differsAt, 0u) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, CompareFilesTest, ::testing::Values("1", "8"));

}  // namespace
}  // namespace vyr::testing
