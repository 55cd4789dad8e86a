/*
 * Turns a finished comparison into the output of --diff, either as lines for a terminal or as one
 * JSON document. Both forms walk the same lists of the result and share the words for the kinds of
 * difference. Code-page bytes become UTF-8 on the way out, and the text form also passes them
 * through TerminalSafe. An empty archivePath means that nothing was compared, which both forms
 * state in their own way.
 */
#include "inspector/diff_report.h"

#include "display/display_text.h"
#include "inspector/colours.h"
#include "inspector/json_report.h"
#include "inspector/layers.h"

namespace vyr::inspector {
namespace {

// These words appear in the text lines and as values in the JSON, so changing one changes both
// outputs. DiffText also relies on none being longer than 10 letters.
const char* KindName(DiffKind kind) {
  switch (kind) {
    case DiffKind::kAdded:
      return "added";
    case DiffKind::kRemoved:
      return "removed";
    case DiffKind::kContent:
      return "content";
    case DiffKind::kAttributes:
      return "attributes";
    case DiffKind::kEas:
      return "eas";
  }
  return "";
}

// Used in the JSON alone; the text lines say "not held" and give the reason in words.
const char* ReasonName(NotHeld::Reason reason) {
  switch (reason) {
    case NotHeld::Reason::kInvisible:
      return "invisible";
    case NotHeld::Reason::kReplaced:
      return "replaced";
    case NotHeld::Reason::kPassedOver:
      return "passedOver";
    case NotHeld::Reason::kPathTooLong:
      return "pathTooLong";
    case NotHeld::Reason::kNoEas:
      return "noEas";
    case NotHeld::Reason::kNoFreeName:
      return "noFreeName";
  }
  return "";
}

// Only 1 takes the singular, so 0 gives "0 differences".
std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the heading says of the desktop: its copy kind, or that no copy is compared.
std::string DesktopHeading(const DiffResult& diff, const std::string& desktop) {
  // The order matters: a copy kind is known only when a desktop was compared, so it is tested
  // first. A path without a kind means there was no copy to compare, and without either only
  // hasDesktopCopy can tell whether a copy exists.
  if (!diff.copyKind.empty()) return "desktop " + desktop + " (" + diff.copyKind + " copy)";
  if (!diff.desktopPath.empty()) return "desktop " + desktop + " (no copy in the archive)";
  return diff.hasDesktopCopy ? "desktop unknown (its copy is not compared)"
                             : "no desktop copy in the archive";
}

}  // namespace

std::string DiffText(const StoreModel& model, const DiffResult& diff, const CodePageText& page,
                     bool colour, bool quiet) {
  auto paint = [&](const std::string& text, const char* code) { return Paint(colour, text, code); };
  // Converts before making the text fit for a terminal, so that TerminalSafe sees UTF-8 and not
  // code-page bytes.
  auto T = [&](const std::string& bytes) { return TerminalSafe(Utf8FromCodePage(page, bytes)); };
  std::string out;
  // Quiet output has no heading to stand under, so its lines start at the margin.
  const std::string indent = quiet ? "" : "  ";
  const bool compared = !diff.archivePath.empty();
  if (!quiet && compared) {
    out += paint("Original archive " + T(diff.archivePath), kBold) + " against the live drives   " +
           DesktopHeading(diff, T(diff.desktopPath)) + "\n";
  } else if (!quiet) {
    out += paint("No original archive on drive " + model.drive, kBold) + "\n";
  }
  // Printed in quiet mode too: a part that was not compared must not pass for one without
  // differences.
  for (const Uncompared& u : diff.uncompared)
    out += indent + paint("uncompared", kRed) + "  " + T(u.path) + ": " + T(u.why) + "\n";
  for (const Difference& d : diff.differences) {
    std::string kind = KindName(d.kind);
    // Padded before it is painted, since colour codes would otherwise count towards the width.
    // "attributes" fills all 10 places and "eas" gets 7 spaces.
    kind.resize(10, ' ');
    std::string line = indent +
                       paint(kind, d.kind == DiffKind::kAdded     ? kGreen
                                   : d.kind == DiffKind::kRemoved ? kRed
                                                                  : kYellow) +
                       "  " + T(d.path);
    if (!d.detail.empty()) line += ": " + T(d.detail);
    if (!d.archivedPath.empty()) line += " (archived as " + T(d.archivedPath) + ")";
    out += line + "\n";
  }
  // The spaces after the label bring the text to column 12, like the 10 places and two spaces of a
  // difference. The labels of the other loops are filled up the same way by hand.
  for (const NotHeld& n : diff.notHeld) {
    const std::string path = TerminalSafe(ShownPath(page, n.path, n.linuxName));
    out += indent + paint("not held", kRed) + "    " + path + ": " + T(n.why) + "\n";
  }
  // Working entries are listed even in quiet mode but do not enter the counts of the closing line.
  for (const WorkingEntry& w : diff.workingEntries)
    out += indent + paint("working", kYellow) + "     " + T(w.path) + "\\" +
           TerminalSafe(w.linuxName) + ": " + kWorkingEntryWhy + "\n";
  if (!quiet) {
    // A store file that is not part of the archive is told, and counts for nothing.
    for (const Uncompared& u : diff.notPartOfArchive)
      out += indent + paint("note", kYellow) + "        " + T(u.path) + ": " + T(u.why) + "\n";
    // One difference, no entry not held and two parts not compared give "1 difference, 0 live
    // entries the archive could not hold, 2 parts of the archive not compared". The last part is
    // left out when it is 0.
    const std::size_t d = diff.differences.size();
    const std::size_t n = diff.notHeld.size();
    const std::size_t u = diff.uncompared.size();
    // Tested first, because without an archive the counts could all be 0 and would read as no
    // differences.
    if (!compared)
      out += paint("nothing compared", kRed) + " on drive " + model.drive + "\n";
    else if (d == 0 && n == 0 && u == 0)
      out += paint("no differences", kGreen) + " on drive " + model.drive + "\n";
    else
      out += Plural(d, "difference", "differences") + ", " +
             Plural(n, "live entry", "live entries") + " the archive could not hold" +
             (u == 0 ? "" : ", " + Plural(u, "part", "parts") + " of the archive not compared") +
             "\n";
  }
  return out;
}

// Builds the whole document in one string. The order of the calls is the order of the fields, and
// each Key must be followed by exactly one value.
std::string DiffJson(const StoreModel& model, const DiffResult& diff, const CodePageText& page) {
  std::string out;
  StoreJson w(page, &out);
  // Writes to the same document as w, so calls on the two may be mixed. Strings in code-page bytes
  // go through w.Text or are converted first; the others are handed to j as they are.
  JsonWriter& j = w.json();
  w.BeginDocument();
  j.Field("drive", std::string_view(model.drive));
  w.Text("archivePath", diff.archivePath);
  w.Text("desktopPath", diff.desktopPath);
  // The field is present even when no desktop was compared, with "none" in place of an empty
  // string.
  j.Field("copyKind", std::string_view(diff.copyKind.empty() ? "none" : diff.copyKind));
  j.Key("differences");
  j.BeginArray();
  for (const Difference& d : diff.differences) {
    j.BeginObject();
    j.Field("kind", std::string_view(KindName(d.kind)));
    w.Text("path", d.path);
    // An entry with no archived side gets null, so a reader need not treat an empty path as a
    // special case.
    j.Key("archivedPath");
    if (d.archivedPath.empty())
      j.Null();
    else
      j.String(Utf8FromCodePage(page, d.archivedPath));
    w.Text("detail", d.detail);
    j.EndObject();
  }
  j.EndArray();
  j.Key("notHeld");
  j.BeginArray();
  for (const NotHeld& n : diff.notHeld) {
    j.BeginObject();
    j.Field("reason", std::string_view(ReasonName(n.reason)));
    j.Field("path", std::string_view(ShownPath(page, n.path, n.linuxName)));
    // Only entries that carry a Linux name give one here; for the rest the field is null.
    j.Key("linuxName");
    if (n.linuxName.empty())
      j.Null();
    else
      j.String(ShownLinuxName(n.linuxName));
    w.Text("why", n.why);
    j.EndObject();
  }
  j.EndArray();
  j.Key("workingEntries");
  j.BeginArray();
  for (const WorkingEntry& e : diff.workingEntries) {
    j.BeginObject();
    j.Field("path", std::string_view(Utf8FromCodePage(page, e.path) + "\\" + e.linuxName));
    j.Field("linuxName", std::string_view(e.linuxName));
    j.Field("why", std::string_view(kWorkingEntryWhy));
    j.EndObject();
  }
  j.EndArray();
  // Both lists hold the same kind of element, so one function keeps their JSON shape alike.
  const auto parts = [&](const char* name, const std::vector<Uncompared>& list) {
    j.Key(name);
    j.BeginArray();
    for (const Uncompared& u : list) {
      j.BeginObject();
      w.Text("path", u.path);
      w.Text("why", u.why);
      j.EndObject();
    }
    j.EndArray();
  };
  parts("uncompared", diff.uncompared);
  parts("notPartOfArchive", diff.notPartOfArchive);
  j.Key("readErrors");
  j.BeginArray();
  for (const std::string& e : model.readErrors) j.String(Utf8FromCodePage(page, e));
  j.EndArray();
  // At most one error is written. An incomplete read comes first, since it puts the rest of the
  // document in doubt, even the absence of an archive.
  if (!model.readErrors.empty())
    w.Error("incompleteRead", "the store or the live drives could not be read in full");
  else if (diff.archivePath.empty())
    w.Error("noOriginalArchive", diff.uncompared.back().path + ": " + diff.uncompared.back().why);
  j.EndObject();
  return out;
}

}  // namespace vyr::inspector
