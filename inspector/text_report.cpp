/*
 * Writes the archive store's model as text for a terminal: the full report, the catalogue alone,
 * or just the problem lines. The three entry points at the end each make a Report, which holds the
 * code page, the colour switch and the output, and pass it to the section functions. Sections turn
 * code-page bytes into terminal-safe UTF-8 through T and write by Line, directly or through
 * Heading, Note and Table. Tables are produced twice by a callback, to measure and then to write,
 * so large ones are not held in memory.
 */
#include "inspector/text_report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "compare/decode.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "inspector/colours.h"
#include "inspector/layers.h"

namespace vyr::inspector {
namespace {

// The colour is kept apart from the text so that a column can be measured without the colour
// codes.
struct Cell {
  std::string text;  // UTF-8, terminal-safe
  const char* colour = nullptr;
  bool right = false;  // right-aligned (numbers)
};

using Row = std::vector<Cell>;

// A row of one cell that may reach past its column (a note inside a tree): it does not widen
// the column for the other rows.
bool Overhangs(const Row& row) {
  return row.size() == 1;
}

// The width of each column of a table: that of its widest cell.
class ColumnWidths {
 public:
  // Grows to the longest row seen; a shorter row leaves the columns it lacks as they are.
  void Measure(const Row& row) {
    if (Overhangs(row)) return;
    if (widths_.size() < row.size()) widths_.resize(row.size(), 0);
    // Display columns, not bytes: the line-drawing characters of the tree take three bytes each in
    // UTF-8.
    for (std::size_t i = 0; i < row.size(); ++i)
      widths_[i] = std::max(widths_[i], DisplayWidth(row[i].text));
  }
  // 0 for a column that was not measured, as in a table made only of one-cell rows; such cells get
  // no padding.
  std::size_t Of(std::size_t column) const { return column < widths_.size() ? widths_[column] : 0; }

 private:
  std::vector<std::size_t> widths_;
};

class Report {
 public:
  // The page and the output are kept by reference and must outlive the report; `output` must not
  // be null.
  Report(const CodePageText& page, bool colour, ReportOutput* output)
      : page_(page), colour_(colour), output_(*output) {}

  // Code-page bytes as terminal-safe UTF-8.
  std::string T(std::string_view bytes) const {
    // Conversion comes first, because a byte that looks like a control code may be a letter in the
    // code page: 0x90 is E acute in 850.
    return TerminalSafe(Utf8FromCodePage(page_, bytes));
  }
  std::string Paint(const std::string& text, const char* colour) const {
    // The qualified name reaches the free function, which this member would otherwise hide.
    return inspector::Paint(colour_, text, colour);
  }

  // Writes one line, or a blank one without an argument. Pace comes after the newline, so at that
  // point the pending text ends with a whole line.
  void Line(std::string_view text = "") {
    std::string& out = *output_.Pending();
    out += text;
    out += '\n';
    output_.Pace();
  }
  void Heading(const std::string& title, const std::vector<std::string>& facts) {
    std::string line = Paint(title, kBold);
    for (const std::string& f : facts) line += "   " + f;
    // The blank line that sets a section off from what stands before it.
    Line();
    Line(line);
  }
  void Note(const std::string& text) { Line("  " + Paint("note:", kYellow) + " " + text); }

  // Rows of cells padded to the widest cell of each column, two spaces apart; the last column
  // is not padded. `rows(visit)` calls `visit` on each row in order; it is called twice, once
  // to measure the columns and once to write the rows, so no row is kept.
  template <typename Rows>
  void Table(const Rows& rows, const std::string& indent = "  ") {
    ColumnWidths widths;
    // Both passes must produce the same rows. A cell that is wider in the second pass than in the
    // first would push the rest of its row out of line.
    rows([&](const Row& row) { widths.Measure(row); });
    rows([&](const Row& row) { WriteRow(row, widths, indent); });
  }
  // A table of a few rows at hand.
  void Table(const std::vector<Row>& rows, const std::string& indent = "  ") {
    // A lambda is no vector, so this reaches the template above and not this overload again. Calls
    // with a braced list come here, because the template cannot deduce a type from one.
    Table(
        [&](const auto& visit) {
          for (const Row& row : rows) visit(row);
        },
        indent);
  }

  bool colour() const { return colour_; }

 private:
  void WriteRow(const Row& row, const ColumnWidths& widths, const std::string& indent) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::size_t width = DisplayWidth(row[i].text);
      const std::size_t column = widths.Of(i);
      // A cell wider than its column gets no padding instead of an unsigned wrap-around. That
      // happens to one-cell rows, which were left out of the measuring.
      const std::size_t pad = column > width ? column - width : 0;
      const bool last = i + 1 == row.size();
      // Padding goes in front of numbers and behind other text, and outside the painted part, so
      // that colour does not spread over the blanks.
      if (row[i].right) line.append(pad, ' ');
      line += Paint(row[i].text, row[i].colour);
      if (!row[i].right && !last) line.append(pad, ' ');
      if (!last) line += "  ";
    }
    // An empty last cell would leave the separators behind. On a line of blanks only, the search
    // gives npos, and npos + 1 is 0, so the line becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    Line(line);
  }

  const CodePageText& page_;
  bool colour_;
  ReportOutput& output_;
};

// Only exactly one takes the singular, so an empty file reads "0 bytes".
std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string Entries(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// At least two digits: 5 gives 0x05 and 0x1234 stays whole. The longest result, 0x and eight
// digits, fits the buffer with its end.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

std::string LastWrite(const FileStatus& info) {
  return FormatPackedDateTime(info.lastWriteDate, info.lastWriteTime);
}

// "PATH   N bytes   ATTRS   LAST-WRITE", or "PATH   missing".
std::vector<std::string> FileFacts(const Report& r, const StoreFile& file, bool withSize = true) {
  // The path comes first; callers rely on that when they replace element 0 by another name.
  std::vector<std::string> facts{r.T(file.path)};
  // Size, attributes and time have no meaning for a missing file, so the list ends after two
  // elements.
  if (!file.present) {
    facts.push_back(r.Paint("missing", kRed));
    return facts;
  }
  if (withSize) facts.push_back(Bytes(file.info.size));
  facts.push_back(display::AttributeLetters(file.info.attributes));
  facts.push_back(LastWrite(file.info));
  return facts;
}

void ControlSection(Report& r, const StoreModel& m) {
  const ControlFile& c = m.control;
  r.Heading("Control file", FileFacts(r, c.file));
  // The heading has already said that the file is missing.
  if (!c.file.present) return;
  // Apart from the decoding, because a file that is too long still has a block to show: 600 bytes
  // are noted as not 512 and the first 512 are listed, while a shorter file gets the note alone.
  if (c.file.size != kControlBlockSize)
    r.Note(Bytes(c.file.size) + ", not 512" +
           (c.block ? ": the first 512 are shown" : ": too short to decode"));
  if (!c.block) return;
  const ArchiveControlBlock& b = *c.block;
  char settingB[32];
  // %g leaves out needless zeros: 10.0 is shown as 10.
  std::snprintf(settingB, sizeof settingB, "%g", static_cast<double>(b.settingB));
  r.Table({{{"store location"}, {r.T(FieldText(b.storeLocation))}},
           {{"head number"}, {std::to_string(b.headNumber)}},
           {{"head byte"}, {std::to_string(b.headByte)}},
           {{"spare byte"}, {std::to_string(b.spareByte)}},
           {{"setting A"}, {std::to_string(b.settingA)}},
           {{"setting B"}, {settingB}},
           {{"setting C"}, {std::to_string(b.settingC)}},
           {{"setting D"}, {std::to_string(b.settingD)}},
           {{"setting E"}, {std::to_string(b.settingE)}}});
}

// Printable characters other than the space stand for themselves, so 0x58 gives X. A space, a zero
// or a byte above 0x7E would be invisible or unclear and is shown as a number, 0x20 for the space.
std::string TagText(std::uint8_t tag) {
  if (tag >= 0x21 && tag <= 0x7E) return std::string(1, static_cast<char>(tag));
  return Hex(tag);
}

// One row per record: id, tag, creation, label, directory and desktop path.
void RecordTable(Report& r, const std::vector<CatalogueRecord>& records,
                 const std::string& indent = "  ") {
  r.Table(
      [&](const auto& visit) {
        // The header goes through the same callback as the records, so its words count towards the
        // column widths.
        visit({{"ID", kDim, true},
               {"TAG", kDim},
               {"CREATED", kDim},
               {"LABEL", kDim},
               {"DIRECTORY", kDim},
               {"DESKTOP", kDim}});
        for (const CatalogueRecord& rec : records)
          visit({{std::to_string(rec.archiveId), nullptr, true},
                 {TagText(rec.tag)},
                 {FormatDateAndTime(rec.created)},
                 {r.T(FieldText(rec.label))},
                 {r.T(FieldText(rec.directoryName))},
                 {r.T(FieldText(rec.desktopPath))}});
      },
      indent);
}

void CatalogueSection(Report& r, const StoreModel& m) {
  const Catalogue& c = m.catalogue;
  // One file supplies the size, time and notes below, the one the records were read from.
  const StoreFile& shown = c.fromBackup ? c.backup : c.file;
  std::vector<std::string> facts = FileFacts(r, shown);
  if (c.fromBackup) facts[0] = r.T(c.backup.path);
  const std::size_t n = c.contents.records.size();
  // A missing file gets no count, since "0 records" would suggest an empty catalogue.
  if (shown.present) facts.push_back(std::to_string(n) + (n == 1 ? " record" : " records"));
  r.Heading("Catalogue", facts);
  // The backup means two different things: with the catalogue missing it is the source of the
  // records, and beside an existing catalogue it is a leftover. Only one of the notes can appear.
  if (c.fromBackup)
    r.Note(r.T(c.file.path) +
           " is missing: these are the records of the complete catalogue that an unfinished "
           "rewrite left in ARCHIVES.BAK, which the next run puts back");
  else if (c.backup.present)
    r.Note(r.T(c.backup.path) + " is also present: left by a rewrite that failed");
  if (!shown.present) return;
  if (shown.tooLarge)
    r.Note("only the first " + std::to_string(c.contents.records.size()) +
           " records are read: vyr-lsarchive judges no more");
  // 1300 bytes, for instance, are two records of 614 and 72 bytes left over.
  if (c.contents.trailingBytes != 0)
    r.Note(Bytes(shown.size) + " is not a multiple of 614: the last " +
           Bytes(c.contents.trailingBytes) + " are a partial record");
  // Without this test an empty catalogue would still print the column headings.
  if (n != 0) RecordTable(r, c.contents.records);
}

void KeyListSection(Report& r, const StoreModel& m) {
  const KeyLists& k = m.keyLists;
  r.Heading("Key-file lists", {r.T(k.pattern), std::to_string(k.lists.size()) +
                                                   (k.lists.size() == 1 ? " list" : " lists")});
  for (const KeyList& list : k.lists) {
    const std::size_t n = list.entries.size();
    // A list that was not read shows the reason in place of a count, so it cannot be taken for an
    // empty one.
    r.Line("  " + r.T(list.name) + "   " + Bytes(list.size) + "   " +
           (list.read
                ? std::to_string(n) + (n == 1 ? " entry" : " entries")
                : r.Paint(list.tooLarge ? "not read: too large, the tool skips it too" : "not read",
                          kRed)));
    // An empty entry is spelled out, as a line of blanks would be lost on the screen.
    for (const std::string& e : list.entries)
      r.Line("    " + (e.empty() ? r.Paint("(empty)", kDim) : r.T(e)));
  }
  if (k.limitReached) r.Note("100 entries reached: further lines and lists are not read");
  // Printed in both cases, because it decides whether CONFIG.X and a desktop copy are to be
  // expected in the archives further down.
  r.Line("  " + r.T(m.drive + "\\CONFIG.SYS") +
         (k.namesConfigSys ? " is named: CONFIG.X and the desktop copy belong to the archive"
                           : " is not named: no CONFIG.X and no desktop copy are made"));
}

// Red marks an archived copy that is missing or damaged, yellow a source that is gone, changed or
// not archived yet. An entry in order carries no colour.
Cell StateCell(const KeyEntry& e) {
  switch (e.state) {
    case KeyState::kEmpty:
      return {"empty entry", kDim};
    case KeyState::kNotArchived:
      return {"not archived", kYellow};
    case KeyState::kCopyMissing:
      return {"copy missing", kRed};
    case KeyState::kSourceGone:
      return {"source gone", kYellow};
    case KeyState::kChanged:
      return {"changed", kYellow};
    case KeyState::kCopyDiffers:
      return {"copy damaged", kRed};
    case KeyState::kSame:
      return {"same"};
  }
  // Reached only by a value outside the cases. The switch has no default, so a compiler that warns
  // about unhandled enumerators can point here when a state is added.
  return {};
}

// The wording keeps apart a whole text, a value of another type and a text that ends early, so a
// damaged value is not shown as if it were a complete name.
std::string LongNameText(const Report& r, const naming::LongNameValue& v) {
  switch (v.kind) {
    case naming::LongNameValue::Kind::kText: {
      std::string text = "\"" + r.T(v.text) + "\"";
      if (v.trailingBytes != 0) text += " (+" + Bytes(v.trailingBytes) + " behind the text)";
      return text;
    }
    case naming::LongNameValue::Kind::kOtherType:
      return "(.LONGNAME of type " + Hex(v.type) + ", not text)";
    case naming::LongNameValue::Kind::kTruncated:
      // Counts the bytes at hand against the length the value states: 12 present out of 20 gives
      // "12 of 20 bytes". The bytes are counted before conversion, so the number can differ from
      // the characters shown.
      return "\"" + r.T(v.text) + "\" (.LONGNAME cut short: " + std::to_string(v.text.size()) +
             " of " + Bytes(v.length) + ")";
  }
  return {};
}

// What a walk over a desktop tree does with its rows and with its notes (directories whose
// entries are not listed); either may be empty, and a walk makes only what is asked for.
struct TreeVisit {
  // WalkTree tests both members before calling them, as an empty std::function throws when called.
  std::function<void(const Row&)> row;
  std::function<void(const std::string&)> note;
};

// Visits a node before its children, in their stored order. `prefix` holds the vertical lines of
// the levels above and `last` picks the corner or the tee, so the caller has to know whether a
// sibling follows. The root is level 0 and has no branch.
void WalkTree(const Report& r, const TreeNode& node, const std::string& prefix, bool isRoot,
              bool last, unsigned level, const TreeView& view, const TreeVisit& visit) {
  const std::string branch = isRoot ? "" : (last ? "└── " : "├── ");
  std::string name = r.T(node.name) + (node.directory ? "\\" : "");
  // Four cells, also when some are empty, so that the columns line up. A directory leaves its size
  // blank.
  if (visit.row)
    visit.row({{prefix + branch + name},
               {display::AttributeLetters(node.info.attributes)},
               {node.directory ? "" : std::to_string(node.info.size), nullptr, true},
               {node.longName ? LongNameText(r, *node.longName) : ""}});
  if (node.tooDeep && visit.note)
    visit.note("entries inside " + name + " are not listed: their paths pass 259 characters");
  // Four columns, as wide as a branch: blank below a last child, with a line where siblings still
  // follow. The root adds nothing, so its children start at the margin.
  const std::string childPrefix = isRoot ? "" : prefix + (last ? "    " : "│   ");
  // Past the depth shown, one line counts the direct children in place of listing them. It is a
  // one-cell row, so the colour codes inside its text do not widen the name column. Nothing below
  // is walked, so no notes come from there either.
  if (!view.ShowsChildrenAt(level)) {
    if (!node.children.empty() && visit.row)
      visit.row({{childPrefix + "└── " +
                  r.Paint("(" + Entries(node.children.size()) + " not shown)", kDim)}});
    return;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i)
    WalkTree(r, node.children[i], childPrefix, false, i + 1 == node.children.size(), level + 1,
             view, visit);
}

void ArchiveSection(Report& r, const ArchiveDirectory& a, const TreeView& view) {
  std::vector<std::string> facts{r.T(a.path)};
  // A directory may belong to no record or to several: ids 1 and 4 read "records 1, 4".
  if (a.recordIds.empty()) {
    facts.push_back(r.Paint("no catalogue record", kYellow));
  } else {
    std::string ids;
    for (const std::uint32_t id : a.recordIds)
      ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    facts.push_back((a.recordIds.size() == 1 ? "record " : "records ") + ids);
  }
  // A record can name a directory that is not there. The heading and the other names are still
  // written, and the function returns before the keys and the desktop copy.
  if (!a.present) facts.push_back(r.Paint("missing", kRed));
  r.Heading("Archive " + r.T(a.name), facts);
  if (!a.otherNames.empty()) {
    std::string names;
    for (const std::string& n : a.otherNames) names += (names.empty() ? "" : ", ") + r.T(n);
    r.Line("  also named " + names + ": the same directory, shown once");
  }
  if (!a.present) return;

  const KeyIndex& keys = a.keys;
  std::vector<std::string> keyFacts = FileFacts(r, keys.file);
  // The short name is enough, since the heading above already gives the directory.
  keyFacts[0] = "KEYS.$$$";
  // This is the count the file states, not the number of entries found; the notes below say where
  // the two part.
  if (keys.file.present && keys.contents.hasCount)
    keyFacts.push_back(std::to_string(keys.contents.count) +
                       (keys.contents.count == 1 ? " entry" : " entries"));
  r.Line("  " + [&] {
    std::string line;
    for (const std::string& f : keyFacts) line += (line.empty() ? "" : "   ") + f;
    return line;
  }());
  if (keys.file.present) {
    const KeyIndexContents& k = keys.contents;
    // Compared with what the stated count needs. With a 2-byte count and 525 bytes an entry, a
    // count of 3 needs 1577; a file of 1100 then holds 2 whole entries and 48 bytes of one more. A
    // longer file is reported by the bytes behind its last entry.
    const std::uint64_t size = keys.file.size;
    if (!k.hasCount)
      r.Note(Bytes(size) + ": too short to hold its count");
    else if (size != k.expectedSize)
      r.Note(
          Bytes(size) + ", but a count of " + std::to_string(k.count) + " needs " +
          std::to_string(k.expectedSize) + ": " +
          (size < k.expectedSize
               ? std::to_string(k.entries.size()) + " whole entries" +
                     (k.partialBytes != 0 ? " and " + Bytes(k.partialBytes) + " of one more" : "")
               : Bytes(k.extraBytes) + " behind the last entry"));
    // Whatever entries could be read are listed, even after a note that the size is wrong.
    if (!keys.entries.empty())
      r.Table([&](const auto& visit) {
        visit({{"#", kDim, true},
               {"SOURCE", kDim},
               {"ATTR", kDim},
               {"ARCHIVED", kDim},
               {"STATE", kDim}});
        // Numbered from 0, in the order of the entries.
        for (std::size_t i = 0; i < keys.entries.size(); ++i) {
          const KeyEntry& e = keys.entries[i];
          visit({{std::to_string(i), nullptr, true},
                 {r.T(FieldText(e.entry.sourcePath))},
                 {display::AttributeLetters(e.entry.attributes)},
                 {r.T(FieldText(e.entry.archivedPath))},
                 StateCell(e)});
        }
      });
  }

  if (!a.desktop) {
    r.Line("  Desktop copy   " + r.T(a.path + "\\DESKTOP") + "   " + r.Paint("absent", kDim));
    return;
  }
  // Counted from the tree alone, without the view, so the totals do not shrink when a depth limit
  // hides part of it.
  const TreeCounts counts = CountTree(*a.desktop);
  r.Line("  Desktop copy   " + r.T(a.path + "\\DESKTOP") + "   " + std::to_string(counts.files) +
         (counts.files == 1 ? " file" : " files") + ", " + std::to_string(counts.directories) +
         (counts.directories == 1 ? " directory" : " directories"));
  if (view.none) return;
  // The tree is walked three times (to measure its columns, to write its rows, to write its
  // notes below them) rather than held as rows.
  r.Table(
      [&](const auto& visit) {
        // `note` is left empty here. Table runs this callback twice, so a note made in it would
        // come out twice and among the rows.
        WalkTree(r, *a.desktop, "", true, true, 0, view, {.row = visit, .note = {}});
      },
      "    ");
  // The third walk makes no rows and writes the notes below the finished table.
  WalkTree(r, *a.desktop, "", true, true, 0, view,
           {.row = {}, .note = [&](const std::string& n) { r.Note(n); }});
}

void RecoverySection(Report& r, const StoreModel& m) {
  r.Heading("Recovery menu", FileFacts(r, m.recoveryMenu));
  if (!m.recoveryMenu.present) return;
  const RecoveryLine& line = m.recoveryLine;
  // A digit of 0 means that none was found; the raw bytes are shown instead, with control
  // characters escaped by T.
  if (line.digit != 0)
    r.Line("  " + std::string(1, line.digit) + "  " + r.T(line.text));
  else
    r.Line("  " + r.T(m.recoveryMenu.bytes));
  // Follows either form, so the reader sees the line itself before what is wrong with it.
  if (!line.wellFormed) r.Note(line.problem);
}

// Without the indent used in the report's own section, since these lines stand alone.
void ProblemRows(Report& r, const Verification& v) {
  for (const Finding& f : v.problems)
    r.Line(r.Paint("problem", kRed) + "  " + r.T(f.file) + ": " + r.T(f.what));
}

void VerificationSection(Report& r, const Verification& v) {
  const std::size_t p = v.problems.size();
  const std::size_t c = v.changed.size();
  // Only problems decide the colour. A key file changed since it was archived is counted apart and
  // leaves the summary green.
  std::string summary =
      p == 0 ? r.Paint("no problems", kGreen)
             : r.Paint(std::to_string(p) + (p == 1 ? " problem" : " problems"), kRed);
  summary +=
      ", " + std::to_string(c) + (c == 1 ? " key file" : " key files") + " changed since archived";
  r.Heading("Verification", {summary});
  for (const Finding& f : v.problems)
    r.Line("  " + r.Paint("problem", kRed) + "  " + r.T(f.file) + ": " + r.T(f.what));
  for (const Finding& f : v.changed)
    r.Line("  " + r.Paint("changed", kYellow) + "  " + r.T(f.file) + ": " + r.T(f.what));
  // These are listed last and do not appear in the summary's counts.
  for (const Finding& f : v.workingEntries)
    r.Line("  " + r.Paint("working", kYellow) + "  " + r.T(f.file) + ": " + r.T(f.what));
}

}  // namespace

// Writes the sections in a fixed order, from the store's control file down to the recovery menu. A
// null `verification` means that none was asked for, and its section is left out; a verification
// without findings still prints its summary.
void TextReport(const StoreModel& model, const CodePageText& page, const Verification* verification,
                bool colour, const TreeView& view, ReportOutput* output) {
  Report r(page, colour, output);
  r.Line(r.Paint("Archive store on drive " + model.drive, kBold) + "   " +
         r.T(model.storeDirectory));
  ControlSection(r, model);
  CatalogueSection(r, model);
  KeyListSection(r, model);
  for (const ArchiveDirectory& a : model.archives) ArchiveSection(r, a, view);
  // A heading alone: for this file only presence, size, attributes and time are reported.
  r.Heading("CONFIG.X", FileFacts(r, model.configCopy));
  RecoverySection(r, model);
  if (verification != nullptr) VerificationSection(r, *verification);
}

void CatalogueText(const StoreModel& model, const CodePageText& page, bool colour,
                   ReportOutput* output) {
  Report r(page, colour, output);
  const Catalogue& c = model.catalogue;
  // The same choice as in CatalogueSection, so both outputs show the same records.
  const StoreFile& shown = c.fromBackup ? c.backup : c.file;
  if (!shown.present) {
    r.Line(r.T(c.file.path) + ": " + r.Paint("missing", kRed));
    return;
  }
  if (c.fromBackup)
    r.Line(r.Paint("note:", kYellow) + " " + r.T(c.file.path) + " is missing; the records of " +
           r.T(c.backup.path) + " are shown");
  // Written ahead of the test for no records, so a file shorter than one record still explains its
  // bytes.
  if (c.contents.trailingBytes != 0)
    r.Line(r.Paint("note:", kYellow) + " " + r.T(shown.path) + ": the last " +
           Bytes(c.contents.trailingBytes) + " are a partial record");
  if (c.contents.records.empty()) {
    r.Line(r.T(shown.path) + ": no records");
    return;
  }
  // No indent, as there is no heading for the table to stand under.
  RecordTable(r, c.contents.records, "");
}

// Writes nothing when there are no problems; changed key files and working entries are left out.
void ProblemLines(const Verification& verification, const CodePageText& page, bool colour,
                  ReportOutput* output) {
  Report r(page, colour, output);
  ProblemRows(r, verification);
}

}  // namespace vyr::inspector
