// The example commands of the README and the manual pages, taken from the files themselves so
// that every command added later is covered too.
//
// Markdown: every fenced block whose language is sh, bash, shell or none holds commands; a
// block of another language (text, json, ...) holds none. Manual pages: every .nf/.fi or
// .EX/.EE block of the EXAMPLES section holds commands, roff escapes undone.
//
// In a block, lines are joined into one command until the shell accepts it as a whole (a
// trailing backslash, an open quote, a pipe at the end of a line, a here-document ...). A line
// that is only a comment stands alone at the block's margin and belongs to the command above
// it when indented. A command, or a comment belonging to it, that holds the words of
// kNotRunMarker is shown but not run.
#pragma once

#include <string>
#include <vector>

namespace vyr::doctest {

inline constexpr const char* kNotRunMarker = "not run by the tests";

struct DocCommand {
  int line = 0;      // first line of the command in its file, from 1
  std::string text;  // as pasted into a shell, its lines joined by newlines
  bool run = true;   // false when it carries kNotRunMarker
};

struct DocCommands {
  std::vector<DocCommand> commands;
  std::vector<std::string> errors;  // "LINE: what cannot be read"; none when all is well
};

// `shell` checks whether a text is a whole command: true when it parses (sh -n).
using ParsesWhole = bool (*)(const std::string& text);

DocCommands CommandsOfMarkdown(const std::string& text, ParsesWhole parses);
DocCommands CommandsOfManPage(const std::string& text, ParsesWhole parses);

// A roff text line with its escapes undone; false (and `error` set) for an escape that an
// example should not hold.
bool UnescapeRoff(const std::string& line, std::string* out, std::string* error);

}  // namespace vyr::doctest
