// The work of vyr-attrib on the entries its paths name, through a host: changing attribute
// words, long names and extended attributes, and showing them.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "attrib/command_line.h"
#include "host/host.h"
#include "host/host_setup.h"

namespace vyr::attrib {

class AttribTool {
 public:
  // Output goes to `out`, each failure to `err` as one line naming the path and the status.
  AttribTool(Host& host, const CodePageText& page, std::FILE* out, std::FILE* err)
      : host_(host), page_(page), out_(out), err_(err) {}

  // Does what `options` ask on every path: 0 when all went well, 1 when some path failed, 2
  // when the long name cannot be written in the code page.
  int Run(const Options& options);

 private:
  using Visit = std::function<void(const std::string& path, const FileStatus& status)>;

  // Calls `visit` for each entry `path` (code-page bytes) names: the entry, or each match of
  // a pattern in its last name; with `recurse`, a directory's entries below it too (a
  // pattern's matches in every directory below). False, with the failure told, when nothing
  // could be visited.
  bool ForEach(const std::string& path, bool recurse, const Visit& visit);
  // Visits the entries of `dir` that `pattern` matches, and with `recurse` goes on into every
  // directory below it; gives how many it visited.
  std::size_t Walk(const std::string& dir, const std::string& pattern, bool recurse,
                   const Visit& visit);

  void Change(const Options& options, const std::string& path, const FileStatus& status);
  void Show(const std::string& path, const FileStatus& status);
  void ShowEas(const Options& options, const std::string& path);

  // Every extended attribute of `path`, name and value; a status on failure.
  HostStatus QueryEas(const std::string& path,
                      std::vector<std::pair<std::string, std::string>>* eas);
  HostStatus QueryEa(const std::string& path, const std::string& name, std::string* value);
  HostStatus SetEa(const std::string& path, const std::string& name, const std::string& value);

  // `path` as the user reads it (UTF-8, control characters escaped).
  std::string Shown(const std::string& path) const;
  void Fail(const std::string& path, const std::string& what, HostStatus s);
  void Fail(const std::string& path, const std::string& what);
  void Print(const std::string& text);

  Host& host_;
  const CodePageText& page_;
  std::FILE* out_;
  std::FILE* err_;
  std::string longNameValue_;  // the .LONGNAME value to set, when one is asked for
  std::size_t failures_ = 0;
};

}  // namespace vyr::attrib
