/*
 * Checks that ReadOnlyHost answers changing operations with kWriteProtect while opening for
 * reading, reading and closing still work. The first test runs it over a real host on a temporary
 * directory and compares tree snapshots from before and after the refused calls. The second puts a
 * FaultHost between the two and drives CallChanging from the kOperations table, so the table, not
 * a list in the test, decides what must be refused. The calls recorded by the FaultHost then show
 * whether a refused operation got past.
 */
#include "host/read_only_host.h"

#include <gtest/gtest.h>

#include "host/fault_host.h"
#include "host/operations.h"
#include "inspector/layers.h"
#include "inspector/tests/tree_and_json.h"
#include "tests/support/test_support.h"

namespace vyr::inspector {
namespace {

// Every operation that could change a disk is refused before it reaches the real host; reading
// goes through.
TEST(ReadOnlyHost, RefusesEveryChangeAndLetsReadingThrough) {
  vyr::testing::TempDir dir;
  vyr::testing::WriteFile(dir / "A.TXT", "abc");
  auto real = vyr::testing::MakeHost({"VYR_DRIVE_C=" + dir.path()});
  ReadOnlyHost host(*real);
  // Taken after A.TXT is written, so only the calls below could make the second snapshot differ.
  const std::string before = testing::SnapshotTree(dir.path());

  FileHandle handle = 0;
  std::uint32_t action = 0;
  // Pairs of open actions and access mode. Either half is enough for a refusal: the first two ask
  // for write access to an existing file, the other three only for read access, but with actions
  // that could create or replace one.
  const std::pair<std::uint32_t, std::uint32_t> changingOpens[] = {
      {kOpenIfExists, kAccessReadWrite | kDenyNone},
      {kOpenIfExists, kAccessWriteOnly | kDenyNone},
      {kOpenIfExists | kCreateIfNew, kAccessReadOnly | kDenyNone},
      {kReplaceIfExists, kAccessReadOnly | kDenyNone},
      {kCreateIfNew, kAccessReadOnly | kDenyNone},
  };
  for (const auto& [actions, mode] : changingOpens)
    EXPECT_EQ(host.HostOpen("C:\\A.TXT", actions, mode, &handle, &action), status::kWriteProtect)
        << actions << " " << mode;
  // Handle 1 comes from no open in this test, so the refusal may not depend on a valid handle.
  EXPECT_EQ(host.HostWrite(1, "x", 1, &action), status::kWriteProtect);
  EXPECT_EQ(host.HostSetPathInfo("C:\\A.TXT", FileStatus{}), status::kWriteProtect);
  const unsigned char list[4] = {4, 0, 0, 0};
  EXPECT_EQ(host.HostSetEas("C:\\A.TXT", list, true), status::kWriteProtect);
  EXPECT_EQ(host.HostCopy("C:\\A.TXT", "C:\\B.TXT", 0), status::kWriteProtect);
  EXPECT_EQ(host.HostMove("C:\\A.TXT", "C:\\B.TXT"), status::kWriteProtect);
  EXPECT_EQ(host.HostDelete("C:\\A.TXT"), status::kWriteProtect);
  EXPECT_EQ(host.HostCreateDir("C:\\NEW"), status::kWriteProtect);
  EXPECT_EQ(testing::SnapshotTree(dir.path()), before);

  // An ASSERT, because the read and the close below need the handle this open returns.
  ASSERT_EQ(
      host.HostOpen("C:\\A.TXT", kOpenIfExists, kAccessReadOnly | kDenyNone, &handle, &action),
      status::kOk);
  char bytes[8] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(host.HostRead(handle, bytes, sizeof bytes, &got), status::kOk);
  // The buffer holds 8 bytes and the file 3, so the string is cut at the count the read reported.
  EXPECT_EQ(std::string(bytes, got), "abc");
  EXPECT_EQ(host.HostClose(handle), status::kOk);
}

// Held to the host's table of operations: each one it marks as changing a disk is refused,
// and none reaches the host below.
HostStatus CallChanging(Host& host, Operation operation) {
  FileHandle handle = 0;
  std::uint32_t n = 0;
  const unsigned char list[4] = {4, 0, 0, 0};
  switch (operation) {
    case Operation::kHostOpen:
      return host.HostOpen("C:\\A.TXT", kReplaceIfExists, kAccessWriteOnly, &handle, &n);
    case Operation::kHostWrite:
      return host.HostWrite(1, "x", 1, &n);
    case Operation::kHostSetPathInfo:
      return host.HostSetPathInfo("C:\\A.TXT", FileStatus{});
    case Operation::kHostSetEas:
      return host.HostSetEas("C:\\A.TXT", list, false);
    case Operation::kHostCopy:
      return host.HostCopy("C:\\A.TXT", "C:\\B.TXT", 0);
    case Operation::kHostCopyFiles: {
      FileCopyRequest request{"C:\\A.TXT", "C:\\B.TXT"};
      const HostStatus s = host.HostCopyFiles(&request, 1, 0);
      // The refusal has to show in the request's own status as well as in the returned one.
      EXPECT_EQ(request.status, status::kWriteProtect);
      return s;
    }
    case Operation::kHostCopyLater:
      return host.HostCopyLater("C:\\A.TXT", "C:\\B.TXT", 0, nullptr);
    case Operation::kHostMove:
      return host.HostMove("C:\\A.TXT", "C:\\B.TXT");
    case Operation::kHostExchange:
      return host.HostExchange("C:\\A.TXT", "C:\\B.TXT");
    case Operation::kHostDelete:
      return host.HostDelete("C:\\A.TXT");
    case Operation::kHostDeleteDir:
      return host.HostDeleteDir("C:\\D");
    case Operation::kHostDeleteTree:
      return host.HostDeleteTree("C:\\D");
    case Operation::kHostCreateDir:
      return host.HostCreateDir("C:\\NEW");
    default:
      // An operation newly marked as changing but without a case above ends here. It is reported
      // by name, and kOk also fails the caller's comparison with kWriteProtect.
      ADD_FAILURE() << "this test does not call " << OperationName(operation);
      return status::kOk;
  }
}

TEST(ReadOnlyHost, RefusesEveryOperationTheHostTableMarksAsChanging) {
  vyr::testing::TempDir dir;
  vyr::testing::WriteFile(dir / "A.TXT", "abc");
  auto real = vyr::testing::MakeHost({"VYR_DRIVE_C=" + dir.path()});
  FaultHost below(*real);
  ReadOnlyHost host(below);
  int changing = 0;
  for (const OperationInfo& info : kOperations) {
    // Whatever is not kNever counts as changing.
    if (info.change == DiskChange::kNever) continue;
    ++changing;
    EXPECT_EQ(CallChanging(host, info.operation), status::kWriteProtect) << info.name;
  }
  // One for each case in CallChanging. Without this count, an operation that lost its mark in the
  // table would be skipped and the test would still pass.
  EXPECT_EQ(changing, 13);
  EXPECT_TRUE(below.calls().empty());
}

}  // namespace
}  // namespace vyr::inspector
