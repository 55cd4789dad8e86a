/*
 * Takes shell commands out of Markdown and roff text. Both extractors work alike: they cut the
 * text into lines, gather a block together with the numbers its lines have in the file, and hand
 * it to one splitter, which grows a command line by line until the caller's parser accepts it. The
 * run flag is set last, over the whole result. What cannot be read becomes an entry in the error
 * list, and commands found before it are kept.
 */
#include "tests/docs/doc_examples.h"

#include <cstddef>
#include <sstream>

namespace vyr::doctest {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// One line of a block, already as the shell would see it.
struct BlockLine {
  // Counted from 1 in the whole file, not in the block, so it stays right when a line before it is
  // dropped.
  int number;
  std::string text;
};

// Splits the lines of one block into commands (see the header).
void SplitBlock(const std::vector<BlockLine>& lines, ParsesWhole parses, DocCommands* out) {
  // True while an indented comment would still belong to the last command; a blank line or a
  // comment at the margin ends that.
  bool lastWasCommand = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = Trimmed(lines[i].text);
    if (trimmed.empty()) {
      lastWasCommand = false;
      continue;
    }
    if (trimmed[0] == '#') {
      // The trimmed text is not empty here, so the untrimmed line has a first character to look
      // at.
      const bool indented = lines[i].text[0] == ' ' || lines[i].text[0] == '\t';
      if (indented && lastWasCommand) out->commands.back().text += "\n" + lines[i].text;
      if (!indented) lastWasCommand = false;
      continue;
    }
    DocCommand command;
    command.line = lines[i].number;
    command.text = lines[i].text;
    // The shell takes a backslash at the very end of the text as itself, so a line ending in
    // one is joined to the next whatever the parse says.
    const auto whole = [&] { return !command.text.ends_with("\\") && parses(command.text); };
    while (!whole() && i + 1 < lines.size()) command.text += "\n" + lines[++i].text;
    // If the text is still not whole, the loop has used up the block, so returning skips no line.
    if (!whole()) {
      out->errors.push_back(std::to_string(command.line) +
                            ": the command does not parse: " + command.text);
      return;
    }
    out->commands.push_back(command);
    lastWasCommand = true;
  }
}

// Must run after all splitting: an indented comment is added to a command already in the list, and
// the marker may stand in that comment.
void MarkNotRun(DocCommands* out) {
  for (DocCommand& c : out->commands) c.run = c.text.find(kNotRunMarker) == std::string::npos;
}

}  // namespace

DocCommands CommandsOfMarkdown(const std::string& text, ParsesWhole parses) {
  DocCommands out;
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string opening = Trimmed(lines[i]);
    if (!opening.starts_with("```")) continue;
    const std::size_t indent = lines[i].find("```");
    const std::string language = Trimmed(opening.substr(3));
    const bool commands =
        language.empty() || language == "sh" || language == "bash" || language == "shell";
    // Gathered for other languages too; otherwise their closing fence would be taken for the
    // opening of a new block.
    std::vector<BlockLine> block;
    std::size_t j = i + 1;
    for (; j < lines.size() && Trimmed(lines[j]) != "```"; ++j) {
      // A list item's block is indented with the item; the shell sees the lines without it.
      const std::string& l = lines[j];
      // Cuts at most the fence's own indent, and only spaces: under a fence indented by 3, a line
      // with 5 spaces keeps 2 and a line with 1 loses just that one. A line of nothing but spaces
      // counts by its length, which keeps substr within range.
      const std::size_t margin = std::min(indent, l.find_first_not_of(' ') == std::string::npos
                                                      ? l.size()
                                                      : l.find_first_not_of(' '));
      block.push_back({static_cast<int>(j + 1), l.substr(margin)});
    }
    // An unclosed block gives one error and none of its commands, as nothing tells where they
    // would stop.
    if (j == lines.size()) {
      out.errors.push_back(std::to_string(i + 1) + ": a code block that is never closed");
      break;
    }
    if (commands) SplitBlock(block, parses, &out);
    i = j;
  }
  MarkNotRun(&out);
  return out;
}

bool UnescapeRoff(const std::string& line, std::string* out, std::string* error) {
  out->clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      *out += line[i];
      continue;
    }
    if (i + 1 == line.size()) {
      *error = "a line ending in a roff escape";
      return false;
    }
    const char c = line[++i];
    if (c == 'e' || c == '\\') {
      *out += '\\';
    } else if (c == '-' || c == '.' || c == ' ') {
      *out += c;
    } else if (c == '&') {
    } else if (c == 'f') {
      // A font change: \fB, \fI, \fR, \fP, \f(CW
      if (i + 1 < line.size() && line[i + 1] == '(') {
        // From the f, three steps reach the last letter of \f(CW and the loop's own step passes
        // it; a one-letter font takes one step.
        i += 3;
      } else {
        i += 1;
      }
    } else if (c == '(' && i + 2 < line.size()) {
      const std::string name = line.substr(i + 1, 2);
      i += 2;
      if (name == "aq") {
        *out += '\'';
      } else if (name == "dq") {
        *out += '"';
      } else if (name == "ga") {
        *out += '`';
      } else if (name == "ti") {
        *out += '~';
      } else if (name == "ha") {
        *out += '^';
      } else {
        *error = "the roff character \\(" + name + " in an example";
        return false;
      }
    } else {
      *error = std::string("the roff escape \\") + c + " in an example";
      return false;
    }
  }
  return true;
}

DocCommands CommandsOfManPage(const std::string& text, ParsesWhole parses) {
  DocCommands out;
  const std::vector<std::string> lines = SplitLines(text);
  bool inExamples = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.starts_with(".SH")) {
      inExamples = Trimmed(l.substr(3)) == "EXAMPLES" || Trimmed(l.substr(3)) == "\"EXAMPLES\"";
      continue;
    }
    if (!inExamples || !(l.starts_with(".nf") || l.starts_with(".EX"))) continue;
    // The closing request must match the opening one: .EE does not end a block begun with .nf.
    const std::string end = l.starts_with(".nf") ? ".fi" : ".EE";
    std::vector<BlockLine> block;
    std::size_t j = i + 1;
    // One bad line drops all commands of the block, but the loop reads on, so that each bad line
    // gets its own error.
    bool readable = true;
    for (; j < lines.size() && !lines[j].starts_with(end); ++j) {
      const std::string& b = lines[j];
      if (b.starts_with(".\\\"") || b.starts_with("'\\\"")) continue;  // a roff comment
      std::string shown, error;
      if (b.starts_with(".") || b.starts_with("'")) {
        error = "a roff request inside an example";
      } else if (!UnescapeRoff(b, &shown, &error)) {
      } else {
        block.push_back({static_cast<int>(j + 1), shown});
        continue;
      }
      out.errors.push_back(std::to_string(j + 1) + ": " + error + ": " + b);
      readable = false;
    }
    if (j == lines.size()) {
      out.errors.push_back(std::to_string(i + 1) + ": an example block that is never ended");
      break;
    }
    if (readable) SplitBlock(block, parses, &out);
    i = j;
  }
  MarkNotRun(&out);
  return out;
}

}  // namespace vyr::doctest
