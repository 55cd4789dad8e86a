// Cases that differ for an ordinary user: a forked child switches to an unprivileged id on a
// drive directory that it owns and reports through its exit status which step failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/ea_list.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/test_support.h"

namespace vyr::testing {
namespace {

mode_t ModeOf(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(OrdinaryUserTest, ReadOnlyEnforcementAndAttributesOfReadOnlyFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an ordinary user";
  const OrdinaryUserPlace place;
  if (const std::string why = place.WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string& drive = place.drive();
  const auto dir = [&drive](const std::string& name) { return drive + "/" + name; };
  const int result = place.RunAsOrdinaryUser([&]() -> int {
    auto host = MakeHost({"VYR_DRIVE_C=" + drive});
    Host& h = *host;
    FileHandle f;
    std::uint32_t taken;
    std::uint32_t n;
    if (h.HostOpen("C:\\f", kCreateIfNew, kAccessReadWrite | kDenyNone, &f, &taken) != 0) return 1;
    if (h.HostWrite(f, "data", 4, &n) != 0 || h.HostClose(f) != 0) return 2;
    FileStatus st;
    if (h.HostQueryPathInfo("C:\\f", &st) != 0) return 3;
    st.attributes = kAttrReadOnly | kAttrArchived;
    if (h.HostSetPathInfo("C:\\f", st) != 0) return 4;
    if (ModeOf(dir("f")) != 0444) return 5;
    // Attributes of a read-only file change; its permission bits stay as they were.
    unsigned char list[32];
    ea::EncodeSingle(list, "K", 0, "v", 1);
    if (h.HostSetEas("C:\\f", list, false) != 0) return 6;
    if (GetXattr(dir("f"), "user.K") != "v" || ModeOf(dir("f")) != 0444) return 7;
    st.attributes = kAttrReadOnly | kAttrHidden;
    if (h.HostSetPathInfo("C:\\f", st) != 0) return 8;
    if (h.HostQueryPathInfo("C:\\f", &st) != 0 || st.attributes != (kAttrReadOnly | kAttrHidden))
      return 9;
    // Read-only holds against writing, replacing and deleting; renaming is allowed.
    if (h.HostOpen("C:\\f", kOpenIfExists, kAccessWriteOnly | kDenyNone, &f, &taken) != 5)
      return 10;
    if (h.HostOpen("C:\\f", kReplaceIfExists, kAccessReadWrite | kDenyNone, &f, &taken) != 5)
      return 11;
    if (h.HostDelete("C:\\f") != 5) return 12;
    if (h.HostMove("C:\\f", "C:\\g") != 0) return 13;
    // A copy asked to replace replaces a read-only target.
    if (h.HostOpen("C:\\src", kCreateIfNew, kAccessReadWrite | kDenyNone, &f, &taken) != 0 ||
        h.HostWrite(f, "new", 3, &n) != 0 || h.HostClose(f) != 0)
      return 14;
    if (h.HostCopy("C:\\src", "C:\\g", kCopyReplace) != 0) return 15;
    if (ReadFile(dir("g")) != "new") return 16;
    // Clearing read-only gives the owner write permission back.
    if (h.HostCopy("C:\\src", "C:\\ro2", 0) != 0) return 17;
    st.attributes = kAttrReadOnly;
    if (h.HostSetPathInfo("C:\\ro2", st) != 0) return 18;
    st.attributes = 0;
    if (h.HostSetPathInfo("C:\\ro2", st) != 0 || (ModeOf(dir("ro2")) & 0200) == 0) return 19;
    if (h.HostDelete("C:\\ro2") != 0) return 20;
    return 0;
  });
  EXPECT_EQ(result, 0) << "step that failed in the unprivileged child";
}

// A tree holding folders without write permission goes whole in one step, its top too when it
// lies in the root; a top without write permission elsewhere cannot be moved out of sight (5,
// nothing changed) and is left to go entry by entry.
TEST(OrdinaryUserTest, ATreeWithFoldersWithoutWritePermissionGoesWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an ordinary user";
  const OrdinaryUserPlace place;
  if (const std::string why = place.WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string& drive = place.drive();
  const int result = place.RunAsOrdinaryUser([&]() -> int {
    MakeDirs(drive + "/T/ro/inner");
    WriteFile(drive + "/T/ro/inner/f", "f");
    WriteFile(drive + "/T/ro/g", "g");
    MakeDirs(drive + "/D/Top/sub");
    WriteFile(drive + "/D/Top/sub/h", "h");
    for (const char* dir : {"/T/ro/inner", "/T/ro", "/T", "/D/Top"}) {
      if (chmod((drive + dir).c_str(), 0555) != 0) return 1;
    }
    auto host = MakeHost({"VYR_DRIVE_C=" + drive});
    if (host->HostDeleteTree("C:\\T") != 0) return 2;
    if (host->HostDeleteTree("C:\\D\\Top") != 5) return 3;
    host.reset();
    const std::vector<std::string> left = {"D/", "D/Top/", "D/Top/sub/", "D/Top/sub/h"};
    if (ListTree(drive) != left) return 4;
    chmod((drive + "/D/Top").c_str(), 0755);
    return 0;
  });
  EXPECT_EQ(result, 0) << "step that failed in the unprivileged child";
}

}  // namespace
}  // namespace vyr::testing
