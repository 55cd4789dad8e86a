// Names and paths: separators, trailing dots, invalid names, letter case, limits, the current
// directory.
#include <sys/stat.h>

#include "host/tests/files_fixture.h"

namespace vyr::testing {
namespace {

class NamesTest : public FilesTest {};

TEST_F(NamesTest, CreateReadBack) {
  ASSERT_EQ(Put("C:\\hello.txt", "abc"), status::kOk);
  EXPECT_EQ(ReadFile(c_ / "hello.txt"), "abc");
  HostStatus s;
  EXPECT_EQ(Get("c:/HELLO.TXT", &s), "abc");
  EXPECT_EQ(s, status::kOk);
}

}  // namespace
}  // namespace vyr::testing
