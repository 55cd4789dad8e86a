// The host's configuration from the environment: drives, boot and current drive, code page,
// desktop, module path, trace, and the variables HostScanEnv reads.
#include "host/linux/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vyr::linuxhost {
namespace {

using testing::MakeDirs;
using testing::MakeHost;
using testing::TempDir;
using testing::WriteFile;

// The pointers in `envp` refer to the caller's strings, which live until the call returns, and the
// closing null ends the list as in a real environment block. An empty list thus becomes an array
// holding just the null. `envp` is gone when the result is used, so the configuration must not
// keep pointers into it.
HostConfig Parse(const std::vector<std::string>& environment) {
  std::vector<const char*> envp;
  for (const std::string& s : environment) envp.push_back(s.c_str());
  envp.push_back(nullptr);
  return ParseHostConfig(envp.data());
}

// Matches a part of a line, so a test can name the drive or variable concerned without fixing the
// whole wording.
bool HasDiagnosticAbout(const HostConfig& config, const std::string& part) {
  for (const std::string& line : config.diagnostics) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Returns a pointer into `config`, so the configuration has to outlive it; a temporary would leave
// it dangling. The binding is a reference, which makes `&v` the address of the stored value and
// not of a copy. Null means that the name is absent, which differs from a present but empty value.
const std::string* EnvValue(const HostConfig& config, const std::string& name) {
  for (const auto& [n, v] : config.environment) {
    if (n == name) return &v;
  }
  return nullptr;
}

// Resolves symbolic links as well, so the comparison holds even when the temporary directory is
// reached through one. A path that does not exist gives an empty string.
std::string RealPath(const std::string& path) {
  char buffer[4096];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : "";
}

TEST(HostConfigTest, NothingSetMapsNoDriveAndUsesTheDefaults) {
  const HostConfig config = Parse({});
  for (const DriveConfig& drive : config.drives) EXPECT_FALSE(drive.mapped);
  // Drive numbers count from 1 for A, so 3 is C. The `drives` array counts from 0, which puts the
  // same drive at index 2.
  EXPECT_EQ(config.bootDrive, 3u);
  EXPECT_EQ(config.currentDrive, 3u);
  EXPECT_FALSE(config.desktop.has_value());
  EXPECT_EQ(config.codePage->number, 850u);
  EXPECT_FALSE(config.libPathSet);
  EXPECT_EQ(config.trace, HostConfig::Trace::kOff);
  EXPECT_TRUE(config.diagnostics.empty());
  EXPECT_TRUE(Parse({}).environment.empty());
  // A null list is accepted and read like an empty one.
  EXPECT_EQ(ParseHostConfig(nullptr).codePage->number, 850u);
}

TEST(HostConfigTest, DriveRootsAndOptions) {
  TempDir dir;
  MakeDirs(dir / "c");
  MakeDirs(dir / "d");
  WriteFile(dir / "file", "x");
  // One environment holds a case for each letter, so a refused drive must not disturb the others.
  // C has a slash too many at its end, D a trailing comma in its options, and G a good root whose
  // second option word is unknown.
  const HostConfig config = Parse({
      "VYR_DRIVE_C=" + (dir / "c") + "/",
      "VYR_DRIVE_D=" + (dir / "d"),
      "VYR_DRIVE_D_OPTIONS=shortnames,noeas,ro,",
      "VYR_DRIVE_E=" + (dir / "missing"),
      "VYR_DRIVE_F=" + (dir / "file"),
      "VYR_DRIVE_G=" + (dir / "c"),
      "VYR_DRIVE_G_OPTIONS=ro,readonly",
      "VYR_DRIVE_H=",
      "VYR_DRIVE_I_OPTIONS=ro",
      "VYR_DRIVE_j=" + (dir / "c"),
  });
  const DriveConfig& c = config.drives[2];
  EXPECT_TRUE(c.mapped);
  EXPECT_EQ(c.root, RealPath(dir / "c"));  // absolute, no trailing '/'
  EXPECT_FALSE(c.shortNames || c.noEas || c.readOnly);
  const DriveConfig& d = config.drives[3];
  EXPECT_TRUE(d.mapped);
  EXPECT_TRUE(d.shortNames && d.noEas && d.readOnly);
  EXPECT_FALSE(config.drives[4].mapped);  // missing root
  // A refused root is reported by its drive letter, while H, set to nothing, counts as not set and
  // is passed over in silence.
  EXPECT_TRUE(HasDiagnosticAbout(config, "drive E:"));
  EXPECT_FALSE(config.drives[5].mapped);  // a file, not a directory
  EXPECT_TRUE(HasDiagnosticAbout(config, "drive F:"));
  EXPECT_FALSE(config.drives[6].mapped);  // unknown option word
  EXPECT_TRUE(HasDiagnosticAbout(config, "'readonly'"));
  EXPECT_FALSE(config.drives[7].mapped);  // empty: not mapped, nothing to say
  EXPECT_FALSE(HasDiagnosticAbout(config, "drive H:"));
  EXPECT_FALSE(config.drives[8].mapped);  // options alone map nothing
  EXPECT_FALSE(config.drives[9].mapped);  // the letter is upper case in the name
  // With a lower-case letter the name is no drive setting at all, so it stays in the environment
  // as an ordinary variable.
  ASSERT_NE(EnvValue(config, "VYR_DRIVE_j"), nullptr);
}

// The option words are taken in any letter case, as VYR takes names; an unknown word is named
// as it was given.
TEST(HostConfigTest, DriveOptionsInAnyLetterCase) {
  TempDir dir;
  MakeDirs(dir / "c");
  struct Case {
    const char* options;
    bool shortNames, noEas, readOnly;
  };
  const Case cases[] = {
      {"SHORTNAMES", true, false, false},
      {"ShortNames,NoEAs", true, true, false},
      {"RO,noeas", false, true, true},
      {"Ro", false, false, true},
  };
  for (const Case& c : cases) {
    // The loop runs the same checks for each row; the trace adds the option text to a failure,
    // which would otherwise not tell which row it came from.
    SCOPED_TRACE(c.options);
    const HostConfig config =
        Parse({"VYR_DRIVE_C=" + (dir / "c"), std::string("VYR_DRIVE_C_OPTIONS=") + c.options});
    const DriveConfig& drive = config.drives[2];
    EXPECT_TRUE(drive.mapped);
    EXPECT_EQ(drive.shortNames, c.shortNames);
    EXPECT_EQ(drive.noEas, c.noEas);
    EXPECT_EQ(drive.readOnly, c.readOnly);
  }
  // One unknown word refuses the whole drive, even though ShortNames before it is valid. The
  // message keeps the capitals of ReadOnly, so the word must be reported before or apart from any
  // folding of case.
  const HostConfig refused =
      Parse({"VYR_DRIVE_C=" + (dir / "c"), "VYR_DRIVE_C_OPTIONS=ShortNames,ReadOnly"});
  EXPECT_FALSE(refused.drives[2].mapped);
  EXPECT_TRUE(HasDiagnosticAbout(refused, "unknown option 'ReadOnly'"));
}

TEST(HostConfigTest, RelativeRootIsTakenFromTheWorkingDirectoryAtStart) {
  TempDir dir;
  MakeDirs(dir / "work/boot");
  // The working directory belongs to the whole process, so it is saved here and put back for the
  // tests that follow.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((dir / "work").c_str()), 0);
  const HostConfig config = Parse({"VYR_DRIVE_C=boot", "VYR_DRIVE_D=./boot/../boot"});
  // The directory is restored before the results are checked. The roots must still be the absolute
  // paths found during Parse, which shows that they were resolved then and not on later use.
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(config.drives[2].mapped);
  EXPECT_EQ(config.drives[2].root, RealPath(dir / "work/boot"));
  // `./boot/../boot` leads to the same directory as `boot`, so both drives must end with the same
  // root.
  EXPECT_EQ(config.drives[3].root, RealPath(dir / "work/boot"));
}

TEST(HostConfigTest, BootAndCurrentDrive) {
  struct Case {
    std::vector<std::string> env;
    unsigned boot;
    unsigned current;
  };
  const Case cases[] = {
      {{"VYR_BOOT_DRIVE=D"}, 4, 4},
      {{"VYR_BOOT_DRIVE=d"}, 4, 4},
      {{"VYR_BOOT_DRIVE=a", "VYR_CURRENT_DRIVE=z"}, 1, 26},
      {{"VYR_CURRENT_DRIVE=e"}, 3, 5},
      {{"VYR_BOOT_DRIVE=DE"}, 0, 3},  // not one letter: the boot drive cannot be told
      {{"VYR_BOOT_DRIVE=D:"}, 0, 3},
      {{"VYR_BOOT_DRIVE=4"}, 0, 3},
      {{"VYR_BOOT_DRIVE="}, 0, 3},
      {{"VYR_BOOT_DRIVE=\xC3\x84"}, 0, 3},
      {{"VYR_BOOT_DRIVE=F", "VYR_CURRENT_DRIVE=??"}, 6, 6},
  };
  for (const Case& c : cases) {
    const HostConfig config = Parse(c.env);
    EXPECT_EQ(config.bootDrive, c.boot) << c.env[0];
    EXPECT_EQ(config.currentDrive, c.current) << c.env[0];
  }
}

TEST(HostConfigTest, BootDriveThatIsNotOneLetterMakesTheQueryFail) {
  // 99 is no drive number, so finding it afterwards proves that the failed query left the output
  // alone.
  std::uint32_t drive = 99;
  EXPECT_NE(MakeHost({"VYR_BOOT_DRIVE=CD"})->HostQueryBootDrive(&drive), 0u);
  EXPECT_EQ(drive, 99u);
  EXPECT_EQ(MakeHost({"VYR_BOOT_DRIVE=b"})->HostQueryBootDrive(&drive), 0u);
  EXPECT_EQ(drive, 2u);
  EXPECT_EQ(MakeHost({})->HostQueryBootDrive(&drive), 0u);
  EXPECT_EQ(drive, 3u);
}

TEST(HostConfigTest, CodePage) {
  struct Case {
    const char* value;
    unsigned page;
    bool diagnostic;
  };
  // The whole value has to be one of the six supported numbers: a leading space, a trailing letter
  // or a sign refuses it. The last row exceeds 64 bits and must be refused instead of wrapping
  // round. An empty value counts as unset, so it gives 850 without a diagnostic, while a refused
  // one gives 850 with one.
  const Case cases[] = {
      {"437", 437, false},
      {"850", 850, false},
      {"932", 932, false},
      {"936", 936, false},
      {"949", 949, false},
      {"950", 950, false},
      {"", 850, false},
      {"1252", 850, true},
      {"abc", 850, true},
      {" 932", 850, true},
      {"932x", 850, true},
      {"-1", 850, true},
      {"99999999999999999999", 850, true},
  };
  for (const Case& c : cases) {
    const HostConfig config = Parse({std::string("VYR_CODEPAGE=") + c.value});
    EXPECT_EQ(config.codePage->number, c.page) << c.value;
    EXPECT_EQ(HasDiagnosticAbout(config, "VYR_CODEPAGE"), c.diagnostic) << c.value;
  }
}

TEST(HostConfigTest, CopyThreads) {
  struct Case {
    const char* value;
    unsigned threads;  // 0: the default
    bool diagnostic;
  };
  // The accepted range is 1 to 64, with 65 and 0 just outside it. `008` is refused although its
  // value would be 8. Both an empty and a refused value leave 0, so the diagnostic is what tells
  // them apart.
  const Case cases[] = {
      {"1", 1, false},  {"8", 8, false},   {"64", 64, false},  {"", 0, false},
      {"0", 0, true},   {"65", 0, true},   {"-2", 0, true},    {" 4", 0, true},
      {"4x", 0, true},  {"008", 0, true},  {"99999999999999999999", 0, true},
  };
  for (const Case& c : cases) {
    const HostConfig config = Parse({std::string("VYR_COPY_THREADS=") + c.value});
    EXPECT_EQ(config.copyThreads, c.threads) << c.value;
    EXPECT_EQ(HasDiagnosticAbout(config, "VYR_COPY_THREADS"), c.diagnostic) << c.value;
    // The setting is used up by the host and is not handed on to the program, whether its value
    // was accepted or not.
    EXPECT_EQ(EnvValue(config, "VYR_COPY_THREADS"), nullptr) << c.value;
  }
}

TEST(HostConfigTest, DesktopIsConvertedToTheCodePage) {
  struct Case {
    std::vector<std::string> env;
    std::optional<std::string> desktop;
  };
  // The strings are split before `cher` because a hex escape takes as many hex digits as follow,
  // and `c` is one. In the 932 row the code page comes after the desktop in the list, so the
  // conversion has to wait until the whole environment has been read. A path that cannot be
  // converted in full is dropped, not shortened.
  const Case cases[] = {
      {{"VYR_DESKTOP=C:\\Desktop"}, "C:\\Desktop"},
      {{"VYR_DESKTOP=C:\\B\xC3\xBC"
        "cher"},
       "C:\\B\x81"
       "cher"},                                          // u-umlaut in 850
      {{"VYR_DESKTOP=C:\\\xE6\x97\xA5"}, std::nullopt},  // not in 850
      {{"VYR_DESKTOP=C:\\\xE6\x97\xA5", "VYR_CODEPAGE=932"}, "C:\\\x93\xFA"},
      {{"VYR_DESKTOP=C:\\\xFF\xFE"}, std::nullopt},  // not UTF-8
      {{"VYR_DESKTOP="}, std::nullopt},
  };
  for (const Case& c : cases) {
    const HostConfig config = Parse(c.env);
    EXPECT_EQ(config.desktop, c.desktop) << c.env[0];
    EXPECT_EQ(EnvValue(config, "VYR_DESKTOP"), nullptr);
  }
}

TEST(HostConfigTest, ModulePathAndTrace) {
  HostConfig config = Parse({"VYR_LIBPATH=/a::b/c:", "VYR_TRACE=1"});
  EXPECT_TRUE(config.libPathSet);
  // `/a::b/c:` splits at the colons into four items, of which the two empty ones are dropped. A
  // relative item such as `b/c` is kept as it was written.
  EXPECT_EQ(config.libPath, (std::vector<std::string>{"/a", "b/c"}));
  EXPECT_EQ(config.trace, HostConfig::Trace::kStderr);

  config = Parse({"VYR_LIBPATH=", "VYR_TRACE=0"});
  EXPECT_FALSE(config.libPathSet);  // empty counts as unset: the built-in modules serve
  EXPECT_EQ(config.trace, HostConfig::Trace::kOff);

  struct Case {
    const char* value;
    HostConfig::Trace trace;
    const char* file;
  };
  // The words for on and off are matched exactly and in lower case. Anything else names a trace
  // file, so `ON` and a 1 with a space before it are file names, and `./on` is the way to a file
  // called `on`.
  const Case cases[] = {
      {"", HostConfig::Trace::kOff, ""},           {"0", HostConfig::Trace::kOff, ""},
      {"no", HostConfig::Trace::kOff, ""},         {"false", HostConfig::Trace::kOff, ""},
      {"off", HostConfig::Trace::kOff, ""},        {"1", HostConfig::Trace::kStderr, ""},
      {"yes", HostConfig::Trace::kStderr, ""},     {"true", HostConfig::Trace::kStderr, ""},
      {"on", HostConfig::Trace::kStderr, ""},      {"run.trace", HostConfig::Trace::kFile, "run.trace"},
      {"ON", HostConfig::Trace::kFile, "ON"},      {"./on", HostConfig::Trace::kFile, "./on"},
      {" 1", HostConfig::Trace::kFile, " 1"},
  };
  for (const Case& c : cases) {
    config = Parse({std::string("VYR_TRACE=") + c.value});
    EXPECT_EQ(config.trace, c.trace) << c.value;
    EXPECT_EQ(config.traceFile, c.file) << c.value;
  }
}

TEST(HostConfigTest, OtherVariablesAreWhatTheEnvironmentQueryReads) {
  // The host is kept in a variable because the values it hands out are read through pointers after
  // each query.
  auto host = MakeHost({
      "USER_INI=C:\\VYR\\VYR.INI",
      "USER_INI=C:\\SECOND.INI",  // the first definition counts, as for getenv
      "VYR_OTHER=kept",
      "VYR_DESKTOP=C:\\Desktop",
      "NOEQUALS",
      "=nameless",
      "EMPTY=",
      "NAME=B\xC3\xBC"
      "cher",
      "BROKEN=\xC3",
      "FOREIGN=\xE6\x97\xA5",
      "WITH=equals=inside",
  });
  struct Case {
    const char* name;
    const char* value;  // null: not set
  };
  // A name is compared with its letter case, so `user_ini` is not found. An entry without an
  // equals sign defines nothing, and just the first equals sign separates name from value. BROKEN
  // ends in the middle of a UTF-8 character and FOREIGN has one that 850 lacks, so both count as
  // not set.
  const Case cases[] = {
      {"USER_INI", "C:\\VYR\\VYR.INI"},
      {"VYR_OTHER", "kept"},
      {"EMPTY", ""},
      {"NAME",
       "B\x81"
       "cher"},
      {"WITH", "equals=inside"},
      {"VYR_DESKTOP", nullptr},
      {"NOEQUALS", nullptr},
      {"BROKEN", nullptr},
      {"FOREIGN", nullptr},
      {"user_ini", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that a pointer from the row before cannot pass for a result.
    const char* value = nullptr;
    const HostStatus s = host->HostScanEnv(c.name, &value);
    if (c.value == nullptr) {
      EXPECT_EQ(s, kEnvVarNotFound) << c.name;
    } else {
      ASSERT_EQ(s, 0u) << c.name;
      EXPECT_STREQ(value, c.value);
    }
  }
  EXPECT_TRUE(HasDiagnosticAbout(host->config(), "BROKEN"));
  // Null arguments give a status of their own, so they are told apart from a name that is not set.
  EXPECT_EQ(host->HostScanEnv(nullptr, nullptr), status::kInvalidParameter);
}

TEST(HostConfigTest, MalformedValuesMapNothingAndNeverCrash) {
  // Each value is broken in its own way. The name for C has 5000 letters, beyond the 255 bytes
  // Linux file systems commonly allow in one name, so it cannot be resolved. F has a valid `ro`
  // before the bad word and is still refused.
  const HostConfig config = Parse({
      "VYR_DRIVE_C=/" + std::string(5000, 'a'),
      "VYR_DRIVE_D=\xFF\xFE/\x01",
      "VYR_DRIVE_E=/",
      "VYR_DRIVE_E_OPTIONS=" + std::string(100000, ','),
      "VYR_DRIVE_F=/",
      "VYR_DRIVE_F_OPTIONS=ro,\xFF",
      "VYR_BOOT_DRIVE=" + std::string(100000, 'C'),
      "VYR_CURRENT_DRIVE=\xFF",
      "VYR_CODEPAGE=\xFF",
      "VYR_LIBPATH=" + std::string(10000, ':'),
  });
  EXPECT_FALSE(config.drives[2].mapped);
  EXPECT_FALSE(config.drives[3].mapped);
  EXPECT_TRUE(config.drives[4].mapped);  // only empty items: no option at all
  // The root directory keeps its one slash, although a trailing slash is removed from other roots;
  // otherwise nothing would be left of it.
  EXPECT_EQ(config.drives[4].root, "/");
  EXPECT_FALSE(config.drives[5].mapped);
  EXPECT_EQ(config.bootDrive, 0u);
  EXPECT_EQ(config.currentDrive, 3u);
  EXPECT_EQ(config.codePage->number, 850u);
  // Colons alone make the path set but without a directory, unlike an empty value, which counts as
  // unset.
  EXPECT_TRUE(config.libPathSet);
  EXPECT_TRUE(config.libPath.empty());
}

TEST(HostConfigTest, HugeEnvironmentIsReadWhole) {
  // 20000 small variables test the count and one value of 1048576 letters tests the length, so
  // neither may be held to a fixed bound. The last of the small ones is queried because a cut list
  // would lose it first.
  std::vector<std::string> env;
  for (int i = 0; i < 20000; ++i)
    env.push_back("VAR" + std::to_string(i) + "=value" + std::to_string(i));
  env.push_back("BIG=" + std::string(1 << 20, 'x'));
  env.push_back("VYR_DESKTOP=C:\\" + std::string(100000, 'd'));
  auto host = MakeHost(env);
  const char* value = nullptr;
  ASSERT_EQ(host->HostScanEnv("VAR19999", &value), 0u);
  EXPECT_STREQ(value, "value19999");
  ASSERT_EQ(host->HostScanEnv("BIG", &value), 0u);
  EXPECT_EQ(std::string(value).size(), 1u << 20);
  char buffer[260];
  // The path has 3 + 100000 bytes against a buffer of 260, so the query answers 0 instead of
  // giving a shortened path.
  EXPECT_EQ(host->ShellQueryDesktopPath(buffer, sizeof buffer), 0u);  // does not fit
}

}  // namespace
}  // namespace vyr::linuxhost
