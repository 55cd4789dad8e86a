// Round trips: the real vyr-mkarchive records the original archive, the live drives are
// changed behind it, vyr-restore puts the archive back, and then --diff finds nothing and every
// live entry holds the bytes, word, extended attributes and last-write time it had before the
// change. For the three ways a desktop goes into the archive, each change of a table.
#include <sys/xattr.h>

#include <filesystem>
#include <functional>

#include "inspector/tests/store_bytes.h"
#include "restore/tests/restore_fixture.h"
#include "tests/e2e/e2e_support.h"

namespace vyr::restore {
namespace {

namespace fs = std::filesystem;

struct Change {
  const char* name;
  std::function<void(LiveDrives&)> apply;
  std::vector<std::string> arguments;  // of vyr-restore
  // A live entry the archive does not hold that stays (relative to the temporary directory,
  // as Live() names it); empty when none does.
  std::string kept;
  // The layouts it applies to: a change the archive cannot see (the record of a long-name
  // entry that the mapping writes over) is left out where it would be.
  std::vector<Kind> kinds;
};

const std::vector<Kind> kEveryKind = {Kind::kPlain, Kind::kLongToShort, Kind::kShortToLong};

Change Make(const char* name, std::function<void(LiveDrives&)> apply,
            std::vector<std::string> arguments = {}, std::string kept = "",
            std::vector<Kind> kinds = kEveryKind) {
  return {name, std::move(apply), std::move(arguments), std::move(kept), std::move(kinds)};
}

// Rewrites a file, keeping its word.
void Rewrite(LiveDrives& f, const std::string& path, const std::string& bytes) {
  const std::uint32_t word = e2e::AttributeWord(path);
  inspector::testing::SetAttributeWord(path, word & ~0x01u);
  vyr::testing::WriteFile(path, bytes);
  inspector::testing::SetAttributeWord(path, word);
  static_cast<void>(f);
}

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      Make("KeyFileSameSize",
           [](LiveDrives& f) { Rewrite(f, f.L("STARTUP.CMD"), "@ECHO OFF\r\n"); }),
      Make("KeyFileOtherSize",
           [](LiveDrives& f) { Rewrite(f, f.L("CONFIG.SYS"), "DEVICE=Y\r\n"); }),
      Make("KeyFileRemoved", [](LiveDrives& f) { fs::remove(f.L("AUTOEXEC.BAT")); }),
      Make("ReadOnlyProfile",
           [](LiveDrives& f) { Rewrite(f, f.L("VYR/VYR.INI"), "[user]\r\ncolour=red\r\n"); }),
      Make("AttributesAndExtendedAttributes",
           [](LiveDrives& f) {
             inspector::testing::SetAttributeWord(f.Desk(f.names().budget), 0x23);
             inspector::testing::SetAttributeWord(f.Desk(f.names().notes), 0x26);
             vyr::testing::SetXattr(f.Desk(f.names().notes), "user.COMMENT", "changed");
             vyr::testing::SetXattr(f.Desk(f.names().plan), "user.NEW", "added");
             fs::path dir = f.Desk(f.names().travel);
             ASSERT_EQ(removexattr(dir.c_str(), "user.COMMENT"), 0);
             vyr::testing::SetXattr(f.Desk(f.names().plans), "user.COMMENT", "other");
             if (f.layout().kind == Kind::kPlain)
               inspector::testing::SetAttributeWord(f.Desk(f.names().plans), 0x12);
           }),
      Make("DesktopFileAndDirectoryRemoved",
           [](LiveDrives& f) {
             fs::remove(f.Desk(f.names().notes));
             fs::remove_all(f.Desk(f.names().travel));
           }),
      Make(
          "FileAddedIsKept", [](LiveDrives& f) { f.File(f.Desk("NEW.TXT"), "new"); }, {},
          "NEW.TXT"),
      Make("FileAddedIsRemoved",
           [](LiveDrives& f) {
             f.File(f.Desk("NEW.TXT"), "new");
             f.File(f.Desk("EXTRA/INNER/DEEP.TXT"), "deep", 0x21);
             f.File(f.Desk(f.names().plans + "/MORE.TXT"), "more");
           },
           {"--remove-added"}),
      // A record on a long-name desktop is an attribute like any other; on an 8.3 desktop it
      // names the entry, which then comes back under its own record.
      Make("LongNameRecordChanged",
           [](LiveDrives& f) {
             vyr::testing::SetXattr(f.Desk(f.names().travel), "user..LONGNAME",
                                    inspector::testing::LongNameBytes("Travel Pictures"));
           },
           {"--remove-added"}, "", {Kind::kPlain, Kind::kShortToLong}),
  };
  return changes;
}

struct Case {
  Layout layout;
  const Change* change;
};

std::vector<Case> Cases() {
  const Layout layouts[] = {{"Plain", Kind::kPlain},
                            {"LongToShort", Kind::kLongToShort},
                            {"ShortToLong", Kind::kShortToLong}};
  std::vector<Case> cases;
  for (const Layout& layout : layouts)
    for (const Change& change : Changes())
      for (const Kind kind : change.kinds)
        if (kind == layout.kind) cases.push_back({layout, &change});
  // Double-byte names, each way: one removed, one changed.
  static const Change doubleByte = Make("CodePage932", [](LiveDrives& f) {
    fs::remove(f.Desk("表.txt"));
    Rewrite(f, f.Desk("ア/ヂ.txt"), "DJI");
  });
  for (const Layout& layout : layouts)
    cases.push_back({{layout.name, layout.kind, true}, &doubleByte});
  return cases;
}

class RoundTrip : public RestoreFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(RoundTrip, BringsEveryEntryBackAndDiffFindsNothing) {
  const Case& c = GetParam();
  LayOut(c.layout);
  const testing::ProcessResult made = MkArchive();
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(Diff().out, "");
  std::map<std::string, std::string> before = Live();

  c.change->apply(*this);
  const std::map<std::string, std::string> changed = Live();
  ASSERT_NE(changed, before) << "the change changed nothing";
  ASSERT_NE(Diff().out, "") << "--diff sees no change";

  const testing::ProcessResult r = Restore(c.change->arguments);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const testing::ProcessResult diff = Diff();
  if (c.change->kept.empty()) {
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
    EXPECT_EQ(diff.out, "");
  } else {
    EXPECT_EQ(diff.out, "added       " + DeskPath(c.change->kept) + "\n");
    const std::string kept = fs::relative(Desk(c.change->kept), root_);
    before[kept] = changed.at(kept);
  }
  e2e::ExpectSame(Live(), before);
}

INSTANTIATE_TEST_SUITE_P(Changes, RoundTrip, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.layout.name) + "_" +
                                  param.param.change->name;
                         });

}  // namespace
}  // namespace vyr::restore
