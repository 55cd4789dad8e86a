/*
 * Turns a plan, and the result of carrying it out, into lines of text or a JSON document and hands
 * them back as strings; printing is left to the caller. A null `applied` stands for a dry run and
 * changes the wording and the counts. PlanText and PlanJson take their verbs from the same
 * WordsOf, so the two forms agree on what a step is called. Text lines pass their paths through
 * ShownText, while the JSON holds them as UTF-8 without the TerminalSafe step.
 */
#include "restore/report.h"

#include "display/display_text.h"
#include "display/json_writer.h"
#include "host/status_names.h"

namespace vyr::restore {
namespace {

// The verb and kind of an action's line and of its JSON object.
struct Words {
  // Both members point at string literals and are never null, so callers test for an empty kind
  // with `*w.kind`.
  const char* action;
  const char* kind;
};

// The switch has no default, which lets a compiler warn when a new Step has no words here.
// kRefused has an empty kind, and both callers handle that case: PlanText drops the extra space
// and PlanJson writes "refused".
Words WordsOf(Step step) {
  switch (step) {
    case Step::kContent:
      return {"restore", "content"};
    case Step::kRemoved:
      return {"restore", "removed"};
    case Step::kAttributes:
      return {"restore", "attributes"};
    case Step::kEas:
      return {"restore", "eas"};
    case Step::kKeepAdded:
      return {"keep", "added"};
    case Step::kRemoveAdded:
      return {"remove", "added"};
    case Step::kKeepNotHeld:
      return {"keep", "not held"};
    case Step::kNotArchived:
      return {"keep", "not archived"};
    case Step::kRefused:
      return {"refuse", ""};
  }
  return {"", ""};
}

// The dry run is tested first, so the outcome passed with it does not matter. PlanJson passes
// kNone then, which would otherwise come out as "kept".
const char* OutcomeName(Outcome outcome, bool dryRun) {
  if (dryRun) return "planned";
  switch (outcome) {
    case Outcome::kNone:
      return "kept";
    case Outcome::kDone:
      return "done";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kRefused:
      return "refused";
  }
  return "";
}

// Zero takes the plural: 0 gives "0 entries", 1 gives "1 entry".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `done` of the `planned`: "27 entries", or "25 of 27 entries" when some were not done.
std::string DoneOf(std::uint64_t done, std::uint64_t planned, const char* one, const char* many) {
  // The noun follows the planned number, not the done one: 0 of 1 gives "0 of 1 entry", and 1 of 1
  // gives just "1 entry".
  if (done == planned) return Plural(done, one, many);
  return std::to_string(done) + " of " + Plural(planned, one, many);
}

// The path of an action as every line shows it.
std::string ShownText(const CodePageText& page, const std::string& path,
                      const std::string& linuxName = "") {
  return display::TerminalSafe(display::ShownPath(page, path, linuxName));
}

// The line of a plan that puts nothing back: what was asked for, and the archive it was
// compared with.
std::string NothingToRestore(const Plan& plan, const CodePageText& page, std::uint64_t kept) {
  // With two paths asked for and three entries kept, the line reads "nothing to restore: A, B are
  // as the original archive X holds them, 3 entries kept". An empty `asked` names the key files,
  // and the desktop too if the plan has one.
  std::string what;
  if (plan.asked.empty()) {
    what = "the key files";
    if (!plan.desktopPath.empty()) what += " and the desktop " + ShownText(page, plan.desktopPath);
    what += " are as the original archive " + ShownText(page, plan.archivePath) + " holds them";
  } else {
    for (const std::string& p : plan.asked) what += (what.empty() ? "" : ", ") + ShownText(page, p);
    const bool one = plan.asked.size() == 1;
    what += std::string(one ? " is" : " are") + " as the original archive " +
            ShownText(page, plan.archivePath) + " holds " + (one ? "it" : "them");
  }
  return "nothing to restore: " + what +
         (kept != 0 ? ", " + Plural(kept, "entry kept", "entries kept") : "") + "\n";
}

}  // namespace

std::string PlanText(const Plan& plan, const CodePageText& page) {
  auto T = [&](const std::string& bytes) { return ShownText(page, bytes); };
  std::string out;
  for (const Action& a : plan.actions) {
    const Words w = WordsOf(a.step);
    // The space before the kind is written only when there is a kind, so a refusal reads "refuse
    // C:\X" with single spaces.
    std::string line = std::string(w.action) + (*w.kind != '\0' ? " " : "") + w.kind + " " +
                       ShownText(page, a.path, a.linuxName);
    // A step that restores shows its source in the archive and not its detail. Added entries show
    // no detail either, though PlanJson still writes it for them.
    if (Restores(a.step))
      line += " from " + T(a.archivedPath);
    else if (!a.detail.empty() && a.step != Step::kKeepAdded && a.step != Step::kRemoveAdded)
      line += ": " + T(a.detail);
    out += line + "\n";
  }
  return out;
}

// RunRestore takes an empty result as exit code 0 and a single line as 1, so a mere note must not
// be added here. The order is fixed: read errors, path errors, refusals, then failures, which only
// a real run can have.
std::vector<std::string> ProblemLines(const Plan& plan, const Applied* applied,
                                      const std::vector<std::string>& readErrors,
                                      const CodePageText& page) {
  auto T = [&](const std::string& bytes) { return ShownText(page, bytes); };
  std::vector<std::string> lines;
  for (const std::string& e : readErrors) lines.push_back(T(e));
  for (const std::string& e : plan.pathErrors) lines.push_back(T(e));
  for (const Action& a : plan.actions)
    if (a.step == Step::kRefused)
      lines.push_back(ShownText(page, a.path, a.linuxName) + ": not restored: " + T(a.detail));
  if (applied != nullptr) {
    for (const Failure& f : applied->failures) {
      std::string line = T(f.path) + ": " + T(f.what);
      // A failure that carries no host status keeps only its text; naming kOk beside it would
      // mislead.
      if (f.status != status::kOk)
        line += " (host status " + std::to_string(f.status) + " " + StatusName(f.status) + ")";
      lines.push_back(line);
    }
  }
  return lines;
}

std::string SummaryText(const Plan& plan, const Applied* applied, const CodePageText& page) {
  std::uint64_t kept = 0;
  std::uint64_t refused = 0;
  for (const Action& a : plan.actions) {
    if (a.step == Step::kKeepAdded || a.step == Step::kKeepNotHeld || a.step == Step::kNotArchived)
      ++kept;
    if (a.step == Step::kRefused) ++refused;
  }
  const PlanTotals planned = TotalsOf(plan);
  // Refusals and path errors also rule out the short form, since it says that everything asked for
  // is as the archive holds it. The test comes before `applied` is looked at, so a dry run and a
  // real one give the same line.
  if (planned.entries == 0 && planned.removals == 0 && refused == 0 && plan.pathErrors.empty())
    return NothingToRestore(plan, page, kept);
  std::string out;
  if (applied == nullptr) {
    out = Plural(planned.entries, "entry", "entries") + " (" +
          Plural(planned.bytes, "byte", "bytes") + ") to restore, " +
          std::to_string(planned.removals) + " to remove, " + std::to_string(kept) + " kept, " +
          std::to_string(refused) + " refused; nothing was changed";
  } else {
    // When everything was done the planned numbers are left out. Otherwise it reads, for example,
    // "restored 25 of 27 entries (10 of 12 bytes), removed 1 of 2, kept 3".
    out = "restored " + DoneOf(applied->entries, planned.entries, "entry", "entries") + " (" +
          DoneOf(applied->bytes, planned.bytes, "byte", "bytes") + "), removed " +
          std::to_string(applied->removed) +
          (applied->removed != planned.removals ? " of " + std::to_string(planned.removals) : "") +
          ", kept " + std::to_string(kept);
    // Adds up three separate lists: one failure, one refusal and no path error give "; 2 entries
    // not restored".
    const std::size_t failed = applied->failures.size() + refused + plan.pathErrors.size();
    if (failed != 0) out += "; " + Plural(failed, "entry", "entries") + " not restored";
  }
  return out + "\n";
}

std::string ErrorJson(std::string_view kind, std::string_view message) {
  return display::JsonErrorDocument(kJsonSchemaVersion, kind, message);
}

// Each member is written on every call, so a reader finds the same layout for a dry run, with an
// empty "failures" array and zeros for what was restored. The writer is driven in document order:
// a Key comes before its array, object or lone value, and each Begin needs its End.
std::string PlanJson(const Plan& plan, const Applied* applied,
                     const std::vector<std::string>& readErrors, const CodePageText& page,
                     int exitStatus) {
  std::string out;
  display::JsonWriter j(&out);
  // For bytes in the code page. The converted string is a temporary that lives until the Field
  // call returns, so the view of it must not be kept longer.
  auto text = [&](std::string_view name, const std::string& bytes) {
    j.Field(name, std::string_view(display::Utf8FromCodePage(page, bytes)));
  };
  j.BeginObject();
  j.Field("schemaVersion", kJsonSchemaVersion);
  j.Field("drive", std::string_view(plan.drive));
  text("archivePath", plan.archivePath);
  text("desktopPath", plan.desktopPath);
  j.Field("copyKind", std::string_view(plan.copyKind));
  j.Field("dryRun", applied == nullptr);
  j.Key("actions");
  j.BeginArray();
  // Goes by index because `applied->outcomes` runs parallel to `plan.actions`: outcome i belongs
  // to action i. Apply must give one outcome for each action, as the length is not checked here.
  for (std::size_t i = 0; i < plan.actions.size(); ++i) {
    const Action& a = plan.actions[i];
    const Words w = WordsOf(a.step);
    j.BeginObject();
    j.Field("action", std::string_view(w.action));
    j.Field("kind", std::string_view(*w.kind != '\0' ? w.kind : "refused"));
    j.Field("path", std::string_view(display::ShownPath(page, a.path, a.linuxName)));
    j.Key("from");
    // "from" is null unless the step restores and an archived path is known, so a reader need not
    // tell an empty string from a missing source.
    if (a.archivedPath.empty() || !Restores(a.step))
      j.Null();
    else
      j.String(display::Utf8FromCodePage(page, a.archivedPath));
    j.Field("directory", a.directory);
    j.Field("keyFile", a.keyFile);
    j.Field("entries", a.entries);
    j.Field("bytes", a.bytes);
    text("detail", a.detail);
    j.Field("outcome",
            std::string_view(OutcomeName(applied != nullptr ? applied->outcomes[i] : Outcome::kNone,
                                         applied == nullptr)));
    j.EndObject();
  }
  j.EndArray();
  j.Key("failures");
  j.BeginArray();
  if (applied != nullptr) {
    for (const Failure& f : applied->failures) {
      j.BeginObject();
      text("path", f.path);
      j.Field("status", f.status);
      // The status number is written even when it is kOk; the name is then empty, matching
      // ProblemLines, which leaves the status out.
      j.Field("statusName", std::string_view(f.status != status::kOk ? StatusName(f.status) : ""));
      text("what", f.what);
      j.EndObject();
    }
  }
  j.EndArray();
  j.Key("pathErrors");
  j.BeginArray();
  for (const std::string& e : plan.pathErrors) j.String(display::Utf8FromCodePage(page, e));
  j.EndArray();
  j.Key("readErrors");
  j.BeginArray();
  for (const std::string& e : readErrors) j.String(display::Utf8FromCodePage(page, e));
  j.EndArray();
  const PlanTotals planned = TotalsOf(plan);
  j.Key("summary");
  j.BeginObject();
  j.Field("entriesPlanned", planned.entries);
  j.Field("bytesPlanned", planned.bytes);
  j.Field("entriesToRemove", planned.removals);
  // Zeros here can mean a dry run or a run that restored nothing; the "dryRun" member tells which.
  j.Field("entriesRestored", applied != nullptr ? applied->entries : 0);
  j.Field("bytesRestored", applied != nullptr ? applied->bytes : 0);
  j.Field("entriesRemoved", applied != nullptr ? applied->removed : 0);
  j.Field("failures", applied != nullptr ? applied->failures.size() : 0);
  j.EndObject();
  j.Field("exitStatus", exitStatus);
  j.EndObject();
  return out;
}

}  // namespace vyr::restore
