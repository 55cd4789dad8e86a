// Taking the commands out of Markdown and roff: what counts as a command, where one ends, and
// the marker that keeps one from running.
#include "tests/docs/doc_examples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::doctest {
namespace {

// A stand-in for sh -n: a text is whole unless it ends in a backslash or holds an odd number
// of single quotes.
bool Whole(const std::string& text) {
  // Zero quotes count as even, so a plain one-line command is whole at once.
  int quotes = 0;
  for (const char c : text) quotes += c == '\'';
  return !text.ends_with("\\") && quotes % 2 == 0;
}

std::vector<std::string> Texts(const DocCommands& c) {
  std::vector<std::string> texts;
  for (const DocCommand& command : c.commands) {
    texts.push_back((command.run ? "" : "[shown] ") + std::to_string(command.line) + " " +
                    command.text);
  }
  return texts;
}

// One text covers the ways a block can differ: its language, its indent, and comments that join a
// command or stand alone.
TEST(DocExamplesTest, MarkdownBlocksOfShellOrNoLanguageHoldCommands) {
  const std::string readme =
      "Intro `inline` text\n"
      "```sh\n"
      "first --one    # a comment\n"
      "               # that goes on, not run by the tests\n"
      "# a heading of what follows\n"
      "second \\\n"
      "  --continued 'a\n"
      "b'\n"
      "\n"
      "```\n"
      "```text\n"
      "synopsis [--not-a-command]\n"
      "```\n"
      "1. An item:\n"
      "\n"
      "   ```\n"
      "   third\n"
      "   # standing alone\n"
      "     fourth\n"
      "   ```\n"
      "```bash\n"
      "fifth\n"
      "```\n";
  const DocCommands c = CommandsOfMarkdown(readme, Whole);
  EXPECT_TRUE(c.errors.empty());
  const std::vector<std::string> expected = {
      "[shown] 3 first --one    # a comment\n               # that goes on, not run by the tests",
      "6 second \\\n  --continued 'a\nb'",
      "17 third",
      "19   fourth",
      "22 fifth",
  };
  EXPECT_EQ(Texts(c), expected);
}

TEST(DocExamplesTest, MarkdownFaultsAreReported) {
  // The fence is closed here, so the error comes from the quote still open at the block's end; in
  // the next case the block is never split at all.
  EXPECT_EQ(CommandsOfMarkdown("```sh\nopen 'quote\n```\n", Whole).errors.size(), 1u);
  EXPECT_EQ(CommandsOfMarkdown("```sh\nnever closed\n", Whole).errors.size(), 1u);
}

TEST(DocExamplesTest, ManualPagesGiveTheBlocksOfTheirExamplesUnescaped) {
  const std::string page =
      ".SH SYNOPSIS\n"
      ".nf\n"
      "not an example\n"
      ".fi\n"
      ".SH EXAMPLES\n"
      "Prose \\- not run.\n"
      ".RS\n"
      ".nf\n"
      ".\\\" a roff comment\n"
      "VYR_DESKTOP=\\(aqC:\\eDesktop\\(aq vyr\\-mkarchive \\e\n"
      "  \\fB\\-\\-x\\fR; echo \\(dqexit $?\\(dq\n"
      ".fi\n"
      ".RE\n"
      ".EX\n"
      "tail \\-n 1 trace.log\n"
      ".EE\n"
      ".SH SEE ALSO\n"
      ".nf\n"
      "not an example either\n"
      ".fi\n";
  const DocCommands c = CommandsOfManPage(page, Whole);
  EXPECT_TRUE(c.errors.empty());
  const std::vector<std::string> expected = {
      "10 VYR_DESKTOP='C:\\Desktop' vyr-mkarchive \\\n  --x; echo \"exit $?\"",
      "15 tail -n 1 trace.log",
  };
  EXPECT_EQ(Texts(c), expected);
}

TEST(DocExamplesTest, RoffThatAnExampleShouldNotHoldIsReported) {
  // In turn: a request, an escape that is not handled, a character name that is not in the list,
  // and a lone backslash at the line's end. Each gives exactly one error because an unreadable
  // block is not split into commands.
  for (const char* block : {".B bold\n", "a \\*(Tm string\n", "a \\(em dash\n", "ends in \\\n"}) {
    const std::string page = std::string(".SH EXAMPLES\n.nf\n") + block + ".fi\n";
    EXPECT_EQ(CommandsOfManPage(page, Whole).errors.size(), 1u) << block;
  }
  EXPECT_EQ(CommandsOfManPage(".SH EXAMPLES\n.nf\nnever ended\n", Whole).errors.size(), 1u);
}

}  // namespace
}  // namespace vyr::doctest
