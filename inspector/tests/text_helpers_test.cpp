// The command line and the conversion of code-page text for display.
#include <gtest/gtest.h>

#include "inspector/command_line.h"
#include "inspector/display_text.h"

namespace vyr::inspector {
namespace {

TEST(ParseCommandLine, TakesOptionsAndOneDrive) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool json, verify;
    char drive;
  };
  const Case cases[] = {
      {{}, true, false, false, 0},           {{"--json", "--verify", "d:"}, true, true, true, 'D'},
      {{"C"}, true, false, false, 'C'},      {{"--verify", "Z:"}, true, false, true, 'Z'},
      {{"--bogus"}, false, false, false, 0}, {{"C:", "D:"}, false, false, false, 0},
      {{"CC:"}, false, false, false, 0},     {{"1:"}, false, false, false, 0},
      {{"C;"}, false, false, false, 0},      {{""}, false, false, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"vyr-lsarchive"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    const bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options, &error);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(error.empty(), c.ok);
    if (!ok) continue;
    EXPECT_EQ(options.json, c.json);
    EXPECT_EQ(options.verify, c.verify);
    EXPECT_EQ(options.drive, c.drive);
  }
}

TEST(CodePageText, ConvertsWhatItCanAndEscapesTheRest) {
  const auto& cp850 = linuxhost::CodePageFor(850);
  EXPECT_EQ(CodePageText(cp850, "CAF\x90.TXT"), "CAF\xC3\x89.TXT");  // 0x90 is E acute
  const auto& cp932 = linuxhost::CodePageFor(932);
  // 0x95 0x5C is one character (U+8868); a lead byte with no valid trail is escaped alone.
  EXPECT_EQ(CodePageText(cp932, "\x95\x5C"), "\xE8\xA1\xA8");
  EXPECT_EQ(CodePageText(cp932,
                         "A\x81\x20"
                         "B"),
            "A\\x81 B");
}

TEST(TerminalSafe, EscapesControlCharacters) {
  EXPECT_EQ(TerminalSafe("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(TerminalSafe("\x1b[31mred\x7f\n"), "\\x1B[31mred\\x7F\\x0A");
  EXPECT_EQ(TerminalSafe("\xC2\x9B"
                         "2J"),
            "\\u009B2J");  // C1 control sequence introducer
}

}  // namespace
}  // namespace vyr::inspector
