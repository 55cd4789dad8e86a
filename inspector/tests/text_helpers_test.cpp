// The command line and the conversion of code-page text for display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "display/display_text.h"
#include "inspector/command_line.h"
#include "inspector/iso_time.h"
#include "inspector/layers.h"

namespace vyr::inspector {
namespace {

// What one parse left behind. `options` is kept on failure too, because a test looks at it after a
// refused call.
struct Parsed {
  bool ok = false;
  std::string error;
  Options options;
};

// Calls the parser as main would, with a program name in front. `args` is taken by value because
// argv needs writable strings, and these belong to the call.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vyr-lsarchive");
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so nothing may be added to `args` from here on.
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null pointer that argv has by convention; it is not in the count, which comes from
  // `args`.
  argv.push_back(nullptr);
  Parsed p;
  p.ok = ParseCommandLine(static_cast<int>(args.size()), argv.data(), &p.options, &p.error);
  return p;
}

TEST(ParseCommandLine, TakesOptionsAbbreviationsAndOneDrive) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    bool json, verify, quiet;
    // 0 when no drive is named; otherwise the letter in upper case, whatever case was typed.
    char drive;
  };
  const Case cases[] = {
      {{}, Mode::kReport, false, false, false, 0},
      {{"--json", "--verify", "d:"}, Mode::kReport, true, true, false, 'D'},
      {{"C"}, Mode::kReport, false, false, false, 'C'},
      {{"z:", "--verify"}, Mode::kReport, false, true, false, 'Z'},  // options after the drive
      {{"--veri", "--js"}, Mode::kReport, true, true, false, 0},     // unambiguous abbreviations
      {{"--diff", "-q"}, Mode::kDiff, false, false, true, 0},
      {{"--verify", "--quiet"}, Mode::kReport, false, true, true, 0},
      {{"--cat", "--json"}, Mode::kCatalogue, true, false, false, 0},
      {{"--conf"}, Mode::kConfig, false, false, false, 0},
      {{"--", "e:"}, Mode::kReport, false, false, false, 'E'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const Parsed p = Parse(c.args);
    // Stops at the first refused call, since comparing the options of a failed parse would only
    // add noise.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.mode, c.mode);
    EXPECT_EQ(p.options.json, c.json);
    EXPECT_EQ(p.options.verify, c.verify);
    EXPECT_EQ(p.options.quiet, c.quiet);
    EXPECT_EQ(p.options.drive, c.drive);
  }
  EXPECT_TRUE(Parse({"--ignore", "--diff"}).options.ignoreNotHeld);
  EXPECT_FALSE(Parse({"--diff"}).options.ignoreNotHeld);
  // A value may follow an equals sign or come as the next argument. The 0 in the second form shows
  // that zero is a depth of its own and not a missing value.
  EXPECT_EQ(Parse({"--depth=2"}).options.depth, 2u);
  EXPECT_EQ(Parse({"--depth", "0"}).options.depth, 0u);
  EXPECT_TRUE(Parse({"--no-tree"}).options.noTree);
  // Without a value the option means always. Both spellings set the same field.
  EXPECT_EQ(Parse({"--color"}).options.colour, Colour::kAlways);
  EXPECT_EQ(Parse({"--color=never"}).options.colour, Colour::kNever);
  EXPECT_EQ(Parse({"--colour=auto"}).options.colour, Colour::kAuto);
}

TEST(ParseCommandLine, RefusesWrongCallsAndStillSeesJson) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // After "--" nothing is an option any more, which is why "--json" is then refused as a drive.
  // The later rows are made of valid options that do not go together.
  const Case cases[] = {
      {{"--bogus"}, "unrecognized or ambiguous option '--bogus'"},
      {{"--co"}, "unrecognized or ambiguous option '--co'"},    // --config, --color, --colour
      {{"--ver"}, "unrecognized or ambiguous option '--ver'"},  // --verify, --version
      {{"-x"}, "invalid option -- 'x'"},
      {{"--depth"}, "option '--depth' needs a value"},
      {{"--depth=-1"}, "invalid --depth '-1'"},
      {{"--depth=x"}, "invalid --depth 'x'"},
      {{"--color=blue"}, "invalid --color 'blue'"},
      {{"--json=1"}, "unrecognized or ambiguous option '--json=1'"},
      {{"C:", "D:"}, "more than one drive named"},
      {{"CC:"}, "not a drive: 'CC:'"},
      {{"1:"}, "not a drive: '1:'"},
      {{""}, "not a drive: ''"},
      {{"--", "--json"}, "not a drive: '--json'"},
      {{"--diff", "--config"}, "exclude each other"},
      {{"--quiet"}, "--quiet goes with --verify or --diff"},
      {{"--diff", "--verify"}, "--verify goes with the full report alone"},
      {{"--verify", "--ignore-not-held"}, "--ignore-not-held goes with --diff alone"},
      {{"--config", "C:"}, "--config takes no drive"},
      {{"--depth=1", "--no-tree"}, "exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok);
    // A search, not a comparison, so the message may hold more than the part given here.
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
  // The parser has to go on past the bad option: --json stands behind it and must still be noted.
  const Parsed late = Parse({"--bogus", "--json"});
  EXPECT_FALSE(late.ok);
  EXPECT_TRUE(late.options.json);  // so that the error goes out as JSON too
}

TEST(CodePageText, ConvertsWhatItCanAndEscapesTheRest) {
  const CodePageText cp850(850);
  EXPECT_EQ(Utf8FromCodePage(cp850, "CAF\x90.TXT"), "CAF\xC3\x89.TXT");  // 0x90 is E acute
  const CodePageText cp932(932);
  // 0x95 0x5C is one character (U+8868); a lead byte with no valid trail is escaped alone.
  EXPECT_EQ(Utf8FromCodePage(cp932, "\x95\x5C"), "\xE8\xA1\xA8");
  // 0x20 cannot be a trail byte, so only 0x81 is turned into visible text and the space survives.
  // The literal is split because B is a hexadecimal digit and would otherwise join the escape
  // before it.
  EXPECT_EQ(Utf8FromCodePage(cp932,
                             "A\x81\x20"
                             "B"),
            "A\\x81 B");
}

TEST(IsoTime, GivesEveryTimeItsOffset) {
  DateAndTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 1;
  t.hours = 10;
  t.minutes = 20;
  t.seconds = 30;
  t.hundredths = 40;
  t.timeZone = -60;  // minutes west: one hour east of UTC
  EXPECT_EQ(IsoDateAndTime(t), "2024-03-01T10:20:30.40+01:00");
  // 330 minutes west are 5 hours 30 minutes behind UTC, so the sign turns round in the text.
  t.timeZone = 330;
  EXPECT_EQ(IsoDateAndTime(t), "2024-03-01T10:20:30.40-05:30");

  // Packed times are local: the offset is the zone's at that date, summer time included.
  const PackedDate winter = static_cast<PackedDate>((44 << 9) | (1 << 5) | 15);  // 2024-01-15
  // The year counts from 1980, so 44 is 2024; the month starts at bit 5 and the day fills the low
  // five bits.
  const PackedDate summer = static_cast<PackedDate>((44 << 9) | (7 << 5) | 15);  // 2024-07-15
  // Seconds are packed in steps of two: 28 stands for 56.
  const PackedTime noon = static_cast<PackedTime>((12 << 11) | (34 << 5) | 28);  // 12:34:56
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string before = saved != nullptr ? saved : "";
  // In this notation the sign counts west of UTC, so CET-1 is one hour east. Summer time runs from
  // the last Sunday in March to the last Sunday in October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // Makes the C library take up the new TZ; the same is needed after each change below.
  tzset();
  EXPECT_EQ(IsoPackedDateTime(winter, noon), "2024-01-15T12:34:56+01:00");
  EXPECT_EQ(IsoPackedDateTime(summer, noon), "2024-07-15T12:34:56+02:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(IsoPackedDateTime(summer, noon), "2024-07-15T12:34:56+00:00");
  // An unset TZ is restored as unset, since an empty one is a different setting. Other tests in
  // the process then see the zone they started with.
  if (saved != nullptr)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(TerminalSafe, EscapesControlCharacters) {
  EXPECT_EQ(TerminalSafe("plain \xC3\xA9"), "plain \xC3\xA9");
  // Escape, delete and newline become text, while the printable rest of the sequence stays as it
  // is.
  EXPECT_EQ(TerminalSafe("\x1b[31mred\x7f\n"), "\\x1B[31mred\\x7F\\x0A");
  // U+009B takes two bytes in UTF-8 and is escaped as one character. The literal is split so that
  // the 2 does not join the hexadecimal escape.
  EXPECT_EQ(TerminalSafe("\xC2\x9B"
                         "2J"),
            "\\u009B2J");  // C1 control sequence introducer
}

}  // namespace
}  // namespace vyr::inspector
