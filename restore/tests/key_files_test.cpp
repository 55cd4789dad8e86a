// Key files as vyr-restore puts them back: an index that is not whole vouches for none of them
// (CONFIG.SYS may come from the CONFIG.X the same run made), and a key path that names a
// directory comes back as the tree the run copied.
#include <filesystem>

#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

class KeyFilesTest : public RestoreFixture {
 protected:
  void SetUp() override { LayOut({"Plain", Kind::kPlain}); }
  void Archive() {
    const testing::ProcessResult made = MkArchive();
    ASSERT_EQ(made.exitCode, 0) << made.err;
    before_ = Live();
  }
  // KEYS.$$$ holds 21 bytes of text instead of an index.
  void SpoilIndex() {
    const std::string index = L("VYR/ARCHIVES/0X/KEYS.$$$");
    fs::permissions(index, fs::perms::owner_write, fs::perm_options::add);
    vyr::testing::WriteFile(index, "not an index at all\r\n");
  }

  std::map<std::string, std::string> before_;
};

constexpr const char* kUntrusted =
    ": not restored: the key-file index C:\\VYR\\ARCHIVES\\0X\\KEYS.$$$ cannot be trusted: 21 "
    "bytes, but its count of 28526 entries needs 14976152";

// Without CONFIG.X to stand in, no key file comes back: each one the lists name is named with
// why, nothing anywhere changes (the store included), and the exit code is 1.
TEST_F(KeyFilesTest, AnIndexThatIsNotWholeBringsNoKeyFileBack) {
  Archive();
  SpoilIndex();
  fs::remove(L("VYR/BOOT/CONFIG.X"));
  Rewrite(L("STARTUP.CMD"), "damaged");
  Rewrite(L("CONFIG.SYS"), "damaged too");
  const std::map<std::string, std::string> all = Everything();
  const testing::ProcessResult r = Restore({});
  EXPECT_EQ(r.exitCode, 1);
  std::string want;
  for (const char* key : {"\\VYR\\VYR.INI", "\\VYR\\VYRSYS.INI", "C:\\CONFIG.SYS",
                          "C:\\STARTUP.CMD", "C:\\AUTOEXEC.BAT", "C:\\VYRINIT.CMD"}) {
    want += std::string("vyr-restore: ") + key + kUntrusted;
    if (std::string(key) == "C:\\CONFIG.SYS") want += "; C:\\VYR\\BOOT\\CONFIG.X is missing";
    want += "\n";
  }
  EXPECT_EQ(r.err, want);
  e2e::ExpectSame(Everything(), all);
}

// CONFIG.X, made by the run that made this archive and intact, stands in for CONFIG.SYS's copy;
// the plan line says so. Nothing else comes back from the index.
TEST_F(KeyFilesTest, ConfigSysComesBackFromThisArchivesConfigX) {
  Archive();
  SpoilIndex();
  Rewrite(L("STARTUP.CMD"), "damaged");
  Rewrite(L("CONFIG.SYS"), "damaged too");
  const std::map<std::string, std::string> changed = Live();
  const testing::ProcessResult r = Restore({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("restore content C:\\CONFIG.SYS from C:\\VYR\\BOOT\\CONFIG.X\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find(std::string("vyr-restore: C:\\STARTUP.CMD") + kUntrusted + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("C:\\CONFIG.SYS"), std::string::npos) << r.err;
  std::map<std::string, std::string> want = changed;
  want["C/CONFIG.SYS"] = before_.at("C/CONFIG.SYS");
  e2e::ExpectSame(Live(), want);
}

// An archive whose run did not list CONFIG.SYS holds no desktop copy and made no CONFIG.X:
// the CONFIG.X that stands is an earlier archive's and does not stand in.
TEST_F(KeyFilesTest, AnotherArchivesConfigXDoesNotStandIn) {
  Archive();
  Rewrite(L("VYR/ARCHIVES/VYR.KEY"), "KEYFILE:C:\\STARTUP.CMD\r\n");
  Archive();
  SpoilIndex();
  Rewrite(L("CONFIG.SYS"), "damaged");
  const std::map<std::string, std::string> changed = Live();
  const testing::ProcessResult r = Restore({"-n"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("refuse C:\\STARTUP.CMD: the key-file index"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("CONFIG.SYS"), std::string::npos) << "no list names it now\n" << r.out;
  vyr::testing::WriteFile(L("VYR/ARCHIVES/MORE.KEY"), "KEYFILE:C:\\CONFIG.SYS\r\n");
  const testing::ProcessResult listed = Restore({});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_NE(listed.err.find("C:\\CONFIG.SYS: not restored: the key-file index"), std::string::npos)
      << listed.err;
  EXPECT_NE(listed.err.find("; C:\\VYR\\BOOT\\CONFIG.X is not this archive's"), std::string::npos)
      << listed.err;
  e2e::ExpectSame(Live(), changed);
}

// A key path that names a directory comes back as the tree the run copied: a file changed, a
// file and a folder removed, the directory's own word; an entry added stays (and is listed);
// the whole directory removed comes back whole. A second restore finds nothing to do.
TEST_F(KeyFilesTest, AKeyDirectoryComesBackAsTheTreeTheRunCopied) {
  File(L("ETC/A.TXT"), "alpha");
  File(L("ETC/SUB/B.TXT"), "beta", 0x21);
  vyr::testing::SetXattr(L("ETC/SUB"), "user.COMMENT", "sub");
  inspector::testing::SetAttributeWord(L("ETC"), 0x12);
  File(L("VYR/ARCHIVES/MORE.KEY"), "KEYFILE:C:\\ETC\r\n");
  Archive();

  Rewrite(L("ETC/A.TXT"), "changed");
  fs::remove_all(L("ETC/SUB"));
  File(L("ETC/NEW.TXT"), "new");
  inspector::testing::SetAttributeWord(L("ETC"), 0x10);
  const std::string copy = "C:\\VYR\\ARCHIVES\\0X\\0";  // MORE.KEY is read first
  testing::ProcessResult r = Restore({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "restore attributes C:\\ETC from " + copy + "\n" +
                       "restore content C:\\ETC\\A.TXT from " + copy + "\\A.TXT\n" +
                       "keep added C:\\ETC\\NEW.TXT\n" + "restore removed C:\\ETC\\SUB from " +
                       copy + "\\SUB\n" + "restored 4 entries (9 bytes), removed 0, kept 1\n");
  std::map<std::string, std::string> want = before_;
  want["C/ETC/NEW.TXT"] = Live().at("C/ETC/NEW.TXT");
  e2e::ExpectSame(Live(), want);

  fs::remove_all(L("ETC"));
  r = Restore({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "restore removed C:\\ETC from " + copy + "\n" +
                       "restored 4 entries (9 bytes), removed 0, kept 0\n");
  e2e::ExpectSame(Live(), before_);
  r = Restore({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("nothing to restore: ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace vyr::restore
