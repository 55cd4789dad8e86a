// Desktops whose names meet in the archive, archived by the built vyr-mkarchive across naming
// kinds in both directions: every live entry is in the archive under a name of its own, with
// its bytes, its attribute word and its long name, and vyr-lsarchive --diff then finds nothing.
// A desktop without shared names gives the archive it always gave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/boot_drive_fixture.h"

namespace vyr::e2e {
namespace {

using testing::GetXattr;
using testing::MakeDirs;
using testing::SetXattr;
using testing::TempDir;
using testing::WriteFile;

// One entry of a tree: bytes ("<dir>" for a directory), attribute word, recorded long name
// ("" without one).
struct Entry {
  std::string content;
  std::uint32_t word = 0;
  std::string longName;
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.content << " 0x" << std::hex << e.word << std::dec << " [" << e.longName << "]";
}
using Tree = std::map<std::string, Entry>;

constexpr std::uint32_t kDir = 0x10;
constexpr std::uint32_t kFile = 0x20;

std::string RecordOf(const std::string& path) {
  const auto value = GetXattr(path, "user..LONGNAME");
  return value && value->size() >= 4 ? value->substr(4) : "";
}

// Everything below `root`, read from Linux. A mapped copy creates its directories, which keep
// no word of their source's: the words of files are compared, a directory's only as such.
Tree ReadTree(const std::string& root) {
  Tree tree;
  for (std::string relative : testing::ListTree(root)) {
    const bool directory = relative.ends_with('/');
    if (directory) relative.pop_back();
    const std::string path = root + "/" + relative;
    tree[relative] = {directory ? "<dir>" : testing::ReadFile(path).value_or("<unreadable>"),
                      directory ? kDir : AttributeWord(path), RecordOf(path)};
  }
  return tree;
}

// Lays `tree` out below `root`: directories first, then files, each with its word (and the
// owner's write bit lifted for a read-only file) and its record.
void MakeTree(const std::string& root, const Tree& tree) {
  for (const auto& [relative, entry] : tree) {
    if (entry.content == "<dir>") MakeDirs(root + "/" + relative);
  }
  for (const auto& [relative, entry] : tree) {
    const std::string path = root + "/" + relative;
    if (entry.content != "<dir>") WriteFile(path, entry.content);
    if (!entry.longName.empty()) SetXattr(path, "user..LONGNAME", LongNameValue(entry.longName));
    char word[16];
    std::snprintf(word, sizeof word, "0x%x", entry.word & ~0x10u);
    SetXattr(path, "user.DOSATTRIB", word);
    if (entry.content != "<dir>" && (entry.word & 0x01) != 0) chmod(path.c_str(), 0444);
  }
}

struct SharedCase {
  const char* what;
  Tree live;     // the desktop, relative to its root
  Tree archive;  // what 0X\DESKTOP must hold
};

class SharedNamesTest : public BootDriveTest {
 protected:
  // A run with the desktop on drive D, `dOptions` its options and `cOptions` the boot drive's;
  // then --diff with the same environment.
  void RunAndCompare(const SharedCase& c, const std::string& cOptions,
                     const std::string& dOptions) {
    SCOPED_TRACE(c.what);
    TempDir d;
    MakeDirs(d / "Desk");
    MakeTree(d / "Desk", c.live);
    // Each case is a first run.
    std::filesystem::remove_all(C("VYR/ARCHIVES"));
    std::filesystem::remove_all(C("VYR/BOOT"));
    const std::vector<std::string> env =
        Environment({"VYR_DRIVE_D=" + d.path(), "VYR_DRIVE_C_OPTIONS=" + cOptions,
                     "VYR_DRIVE_D_OPTIONS=" + dOptions, "VYR_DESKTOP=D:\\Desk"});
    ASSERT_EQ(Run(env), 0);
    EXPECT_EQ(ReadTree(Archive("DESKTOP")), c.archive);
    const ToolRun diff = RunCommand({VYR_LSARCHIVE_PATH, "--diff"}, env);
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
  }
};

TEST_F(SharedNamesTest, LongNamesOntoAnEightDotThreeBootDriveEachKeepAName) {
  const std::vector<SharedCase> cases = {
      {"two long names of one 8.3 form",
       {{"Annual Report 1.doc", {"one", kFile, ""}}, {"Annual Report 2.doc", {"two", kFile, ""}}},
       {{"Annual_R.doc", {"one", kFile, "Annual Report 1.doc"}},
        {"Annual_R.1", {"two", kFile, "Annual Report 2.doc"}}}},
      {"three long names of one 8.3 form, a read-only and a hidden one among them",
       {{"Annual Report 1.doc", {"one", 0x21, ""}},
        {"Annual Report 2.doc", {"two", 0x22, ""}},
        {"Annual Report 3.doc", {"three", kFile, ""}}},
       {{"Annual_R.doc", {"one", 0x21, "Annual Report 1.doc"}},
        {"Annual_R.1", {"two", 0x22, "Annual Report 2.doc"}},
        {"Annual_R.2", {"three", kFile, "Annual Report 3.doc"}}}},
      {"a plain 8.3 name after a long name that took it",
       {{"Annual Report.doc", {"long", kFile, ""}}, {"ANNUAL_R.DOC", {"plain", kFile, ""}}},
       {{"Annual_R.doc", {"long", kFile, "Annual Report.doc"}},
        {"ANNUAL_R.1", {"plain", kFile, "ANNUAL_R.DOC"}}}},
      {"a file after a directory of its 8.3 name",
       {{"Project Alpha", {"<dir>", kDir, ""}},
        {"Project Alpha/NOTE.TXT", {"alpha", kFile, ""}},
        {"Project Always", {"always", 0x21, ""}}},
       {{"Project_", {"<dir>", kDir, "Project Alpha"}},
        {"Project_/NOTE.TXT", {"alpha", kFile, ""}},
        {"Project_.1", {"always", 0x21, "Project Always"}}}},
      {"names that start with their only dot",
       {{".profile", {"p", kFile, ""}},
        {".profiles", {"ps", 0x22, ""}},
        {".config", {"<dir>", kDir, ""}},
        {".config/X.TXT", {"x", kFile, ""}}},
       {{"_.pro", {"p", kFile, ".profile"}},
        {"_.1", {"ps", 0x22, ".profiles"}},
        {"_.con", {"<dir>", kDir, ".config"}},
        {"_.con/X.TXT", {"x", kFile, ""}}}},
      {"two folders of one 8.3 name, the later one hidden",
       {{"Project Alpha", {"<dir>", kDir, ""}},
        {"Project Alpha/NOTE.TXT", {"alpha", kFile, ""}},
        {"PROJECT_", {"<dir>", kDir | 0x02, ""}},
        {"PROJECT_/NOTE.TXT", {"plain", kFile, ""}}},
       {{"Project_", {"<dir>", kDir, "Project Alpha"}},
        {"Project_/NOTE.TXT", {"alpha", kFile, ""}},
        {"PROJECT_.1", {"<dir>", kDir, "PROJECT_"}},
        {"PROJECT_.1/NOTE.TXT", {"plain", kFile, ""}}}},
  };
  for (const SharedCase& c : cases) RunAndCompare(c, "shortnames", "");
}

TEST_F(SharedNamesTest, RecordedLongNamesOntoALongNameBootDriveEachKeepAName) {
  const std::vector<SharedCase> cases = {
      {"two records of one long name, files",
       {{"A.TXT", {"a", kFile, "Same Name.txt"}}, {"B.TXT", {"b", 0x21, "Same Name.txt"}}},
       {{"Same Name.txt", {"a", kFile, "Same Name.txt"}}, {"B.TXT", {"b", 0x21, "Same Name.txt"}}}},
      {"a record taking a later file's name",
       {{"A.TXT", {"a", kFile, "c.txt"}}, {"C.TXT", {"c", 0x22, ""}}},
       {{"c.txt", {"a", kFile, "c.txt"}}, {"C.1", {"c", 0x22, ""}}}},
      {"two records of one long name, folders",
       {{"DIR1", {"<dir>", kDir, "Same Folder"}},
        {"DIR1/F.TXT", {"1", kFile, ""}},
        {"DIR2", {"<dir>", kDir | 0x01, "Same Folder"}},
        {"DIR2/F.TXT", {"2", kFile, ""}}},
       {{"Same Folder", {"<dir>", kDir, "Same Folder"}},
        {"Same Folder/F.TXT", {"1", kFile, ""}},
        {"DIR2", {"<dir>", kDir, "Same Folder"}},
        {"DIR2/F.TXT", {"2", kFile, ""}}}},
  };
  for (const SharedCase& c : cases) RunAndCompare(c, "", "shortnames");
}

// The archive of the sample desktop on an 8.3 boot drive, entry by entry, as it was before
// names were kept apart: nothing there shares a name, so nothing may change.
TEST_F(SharedNamesTest, ADesktopWithoutSharedNamesGivesTheArchiveItAlwaysGave) {
  const Tree desktop = {
      {"Travel Photos", {"<dir>", kDir, ""}},
      {"Travel Photos/Summer by the Lake", {"<dir>", kDir, ""}},
      {"Travel Photos/Summer by the Lake/packing list.txt", {"tent, map\n", kFile, ""}},
      {"Travel Photos/README", {"photos\n", kFile, ""}},
      {"Project Alpha", {"<dir>", kDir, ""}},
      {"Project Alpha/plan.text", {"a shed by June\n", kFile, ""}},
      {"Project Beta", {"<dir>", kDir, ""}},
      {"Project Beta/budget 2024.csv", {"1,2,3\n", kFile, ""}},
      {"My Document.text", {"read-only\n", 0x21, ""}},
      {"Desktop settings.dat", {"hidden\n", 0x22, ""}},
      {"CONFIG.SYS", {"config\n", kFile, ""}},
  };
  const Tree golden = {
      {"Travel_P", {"<dir>", kDir, "Travel Photos"}},
      {"Travel_P/Summer_b", {"<dir>", kDir, "Summer by the Lake"}},
      {"Travel_P/Summer_b/packing_.txt", {"tent, map\n", kFile, "packing list.txt"}},
      {"Travel_P/README", {"photos\n", kFile, ""}},
      {"Project_", {"<dir>", kDir, "Project Alpha"}},
      {"Project_/plan.tex", {"a shed by June\n", kFile, "plan.text"}},
      {"Project_.1", {"<dir>", kDir, "Project Beta"}},
      {"Project_.1/budget_2.csv", {"1,2,3\n", kFile, "budget 2024.csv"}},
      {"My_Docum.tex", {"read-only\n", 0x21, "My Document.text"}},
      {"Desktop_.dat", {"hidden\n", 0x22, "Desktop settings.dat"}},
      {"CONFIG.SYS", {"config\n", kFile, ""}},
  };
  RunAndCompare({"the sample desktop", desktop, golden}, "shortnames", "");
}

}  // namespace
}  // namespace vyr::e2e
