/*
 * Writes a store model as one JSON document, member by member, straight to the output. JsonReport
 * covers the whole store and CatalogueJson the catalogue alone; both open the document through
 * BeginDocument, let helpers add members through one shared StoreJson, and close the object
 * themselves. The helpers depend on the writer's position: a Key must be followed by one value,
 * and what a helper opens it also closes, BeginDocument excepted. Names, paths and labels from the
 * store pass through the code page on their way to UTF-8.
 */
#include "inspector/json_report.h"

#include <cstring>

#include "compare/decode.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "inspector/iso_time.h"
#include "inspector/layers.h"

namespace vyr::inspector {
namespace {

// These strings are values that scripts compare, so renaming one changes the document's layout.
// The switch has no default, which lets a compiler warn about an enumerator without a name; the
// empty string is only for a value outside the cases.
const char* StateName(KeyState state) {
  switch (state) {
    case KeyState::kEmpty:
      return "empty";
    case KeyState::kNotArchived:
      return "notArchived";
    case KeyState::kCopyMissing:
      return "copyMissing";
    case KeyState::kSourceGone:
      return "sourceGone";
    case KeyState::kChanged:
      return "changed";
    case KeyState::kCopyDiffers:
      return "copyDiffers";
    case KeyState::kSame:
      return "same";
  }
  return "";
}

const char* LongNameKind(naming::LongNameValue::Kind kind) {
  switch (kind) {
    case naming::LongNameValue::Kind::kText:
      return "text";
    case naming::LongNameValue::Kind::kOtherType:
      return "otherType";
    case naming::LongNameValue::Kind::kTruncated:
      return "truncated";
  }
  return "";
}

// Adds a backslash only where one is needed: "C:" and "A" give "C:\A", "C:\" and "A" give the
// same, and an empty directory gives just "A". The test for empty comes first because back() on an
// empty string is undefined.
std::string Join(const std::string& directory, const std::string& name) {
  return directory + (directory.empty() || directory.back() == '\\' ? "" : "\\") + name;
}

void Control(StoreJson& w, const ControlFile& c) {
  JsonWriter& j = w.json();
  j.Key("controlFile");
  j.BeginObject();
  w.File(c.file);
  j.Key("fields");
  if (!c.block) {
    j.Null();
  } else {
    const ArchiveControlBlock& b = *c.block;
    // memcpy takes over the stored bit pattern of settingB, where a cast would convert its value.
    // The document thus holds both the number and its exact bits, and the assertion stops the
    // build should the sizes ever differ.
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof b.settingB);
    std::memcpy(&bits, &b.settingB, sizeof bits);
    j.BeginObject();
    j.Field("headNumber", b.headNumber);
    j.Field("headByte", b.headByte);
    j.Field("spareByte", b.spareByte);
    w.Text("storeLocation", FieldText(b.storeLocation));
    j.Field("settingA", b.settingA);
    j.Field("settingB", b.settingB);
    j.Field("settingBBits", bits);
    j.Field("settingC", b.settingC);
    j.Field("settingD", b.settingD);
    j.Field("settingE", b.settingE);
    j.EndObject();
  }
  j.EndObject();
}

void KeyListsMember(StoreJson& w, const KeyLists& k) {
  JsonWriter& j = w.json();
  j.Key("keyFileLists");
  j.BeginObject();
  w.Text("pattern", k.pattern);
  j.Field("limitReached", k.limitReached);
  j.Field("namesConfigSys", k.namesConfigSys);
  j.Key("lists");
  j.BeginArray();
  // A list whose "read" is false is still written, with whatever entries it has, so scripts must
  // look at the flags before trusting an empty array.
  for (const KeyList& list : k.lists) {
    j.BeginObject();
    w.Text("name", list.name);
    w.Text("path", list.path);
    j.Field("size", list.size);
    j.Field("read", list.read);
    j.Field("tooLarge", list.tooLarge);
    j.Key("entries");
    j.BeginArray();
    for (const std::string& e : list.entries) j.String(Utf8FromCodePage(w.page(), e));
    j.EndArray();
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
}

// Writes one node as an object and calls itself for the children, parents first. A node knows only
// its own name, so the full path is handed down and extended with Join; `level` is 0 for the
// desktop itself and grows by one per directory.
void Tree(StoreJson& w, const TreeNode& node, const std::string& path, unsigned level,
          const TreeView& view) {
  JsonWriter& j = w.json();
  j.BeginObject();
  w.Text("name", node.name);
  w.Text("path", path);
  j.Field("type", std::string_view(node.directory ? "directory" : "file"));
  w.Status(node.info);
  j.Key("longName");
  if (!node.longName) {
    j.Null();
  } else {
    j.BeginObject();
    j.Field("kind", std::string_view(LongNameKind(node.longName->kind)));
    j.Field("type", node.longName->type);
    j.Field("length", node.longName->length);
    w.Text("text", node.longName->text);
    j.Field("trailingBytes", node.longName->trailingBytes);
    j.EndObject();
  }
  if (node.directory) {
    j.Field("tooDeep", node.tooDeep);
    j.Key("children");
    // Null says that the view holds the children back, while an empty array says that the
    // directory has none. Files get no "children" member at all.
    if (!view.ShowsChildrenAt(level)) {
      j.Null();
    } else {
      j.BeginArray();
      for (const TreeNode& child : node.children)
        Tree(w, child, Join(path, child.name), level + 1, view);
      j.EndArray();
    }
  }
  j.EndObject();
}

// Writes one element of "archives". An archive that is not present still gets its names, path and
// record ids, but its "keyIndex" is null.
void Archive(StoreJson& w, const ArchiveDirectory& a, const TreeView& view) {
  JsonWriter& j = w.json();
  j.BeginObject();
  w.Text("directoryName", a.name);
  j.Key("otherNames");
  j.BeginArray();
  for (const std::string& name : a.otherNames) j.String(Utf8FromCodePage(w.page(), name));
  j.EndArray();
  w.Text("path", a.path);
  j.Field("present", a.present);
  j.Key("recordIds");
  j.BeginArray();
  for (const std::uint32_t id : a.recordIds) j.Unsigned(id);
  j.EndArray();
  j.Key("keyIndex");
  if (!a.present) {
    j.Null();
  } else {
    const KeyIndex& keys = a.keys;
    j.BeginObject();
    w.File(keys.file);
    if (keys.file.present) {
      const KeyIndexContents& k = keys.contents;
      j.Key("count");
      // A count that could not be had is null, which keeps it apart from a stored count of 0.
      if (k.hasCount)
        j.Unsigned(k.count);
      else
        j.Null();
      j.Field("expectedSize", k.expectedSize);
      j.Field("partialBytes", k.partialBytes);
      j.Field("extraBytes", k.extraBytes);
    }
    // Stands outside the test for the file, so "entries" is an array even when the key index file
    // is not present.
    j.Key("entries");
    j.BeginArray();
    for (std::size_t i = 0; i < keys.entries.size(); ++i) {
      const KeyEntry& e = keys.entries[i];
      j.BeginObject();
      j.Field("index", i);
      j.Field("attributes", e.entry.attributes);
      j.Field("attributeLetters", std::string_view(display::AttributeLetters(e.entry.attributes)));
      w.Text("sourcePath", FieldText(e.entry.sourcePath));
      w.Text("archivedPath", FieldText(e.entry.archivedPath));
      j.Field("state", std::string_view(StateName(e.state)));
      w.OptionalStatus("copy", e.copy);
      w.OptionalStatus("source", e.source);
      j.EndObject();
    }
    j.EndArray();
    j.EndObject();
  }
  j.Key("desktop");
  if (!a.desktop) {
    j.Null();
  } else {
    // Counted over the whole tree and without the view, so "files" and "directories" stay the same
    // however far the tree below is cut.
    const TreeCounts counts = CountTree(*a.desktop);
    j.BeginObject();
    w.Text("path", Join(a.path, a.desktop->name));
    j.Field("files", counts.files);
    j.Field("directories", counts.directories);
    j.Key("tree");
    Tree(w, *a.desktop, Join(a.path, a.desktop->name), 0, view);
    j.EndObject();
  }
  j.EndObject();
}

// Writes an array of findings under `name`. `what` is the member name for each finding's second
// text, so one function serves "problem", "change" and "why".
void Findings(StoreJson& w, std::string_view name, std::string_view what,
              const std::vector<Finding>& findings) {
  JsonWriter& j = w.json();
  j.Key(name);
  j.BeginArray();
  for (const Finding& f : findings) {
    j.BeginObject();
    w.Text("file", f.file);
    w.Text(what, f.what);
    j.EndObject();
  }
  j.EndArray();
}

// Must run while the document's outer object is open, since both members land there. "readErrors"
// is written even when empty; "error" appears only when something could not be read, the condition
// under which the program also ends with exit code 2.
void ReadErrors(StoreJson& w, const StoreModel& model) {
  JsonWriter& j = w.json();
  j.Key("readErrors");
  j.BeginArray();
  for (const std::string& e : model.readErrors) j.String(Utf8FromCodePage(w.page(), e));
  j.EndArray();
  if (!model.readErrors.empty())
    w.Error("incompleteRead", "the store on drive " + model.drive + " could not be read in full");
}

}  // namespace

// Leaves the object open: the caller adds its members and then calls EndObject.
void StoreJson::BeginDocument() {
  json_.BeginObject();
  json_.Field("schemaVersion", kJsonSchemaVersion);
}

void StoreJson::Text(std::string_view name, std::string_view bytes) {
  // The converted string is a temporary that lives until the call ends, so the view on it must not
  // be kept beyond this statement.
  json_.Field(name, std::string_view(Utf8FromCodePage(page_, bytes)));
}

// Adds its members to the object already open and opens none of its own, which lets File and
// OptionalStatus share it.
void StoreJson::Status(const FileStatus& info) {
  json_.Field("size", info.size);
  json_.Field("attributes", info.attributes);
  json_.Field("attributeLetters", std::string_view(display::AttributeLetters(info.attributes)));
  // The offset in this text depends on the time zone of the running process; the two packed values
  // below do not.
  json_.Field("lastWrite",
              std::string_view(IsoPackedDateTime(info.lastWriteDate, info.lastWriteTime)));
  json_.Field("lastWriteDate", info.lastWriteDate);
  json_.Field("lastWriteTime", info.lastWriteTime);
}

// Like Status, writes into the open object. For a file that is not present it stops after "path"
// and "present", so the status members are absent, not null.
void StoreJson::File(const StoreFile& file) {
  Text("path", file.path);
  json_.Field("present", file.present);
  if (file.present) {
    Status(file.info);
    json_.Field("tooLarge", file.tooLarge);
  }
}

void StoreJson::OptionalStatus(std::string_view name, const std::optional<FileStatus>& info) {
  json_.Key(name);
  if (!info) {
    json_.Null();
    return;
  }
  json_.BeginObject();
  Status(*info);
  json_.EndObject();
}

// The raw fields stand beside "iso" because that text leaves out the weekday and gives the zone
// with its sign turned: a timeZone of 300 reads "-05:00" there.
void StoreJson::Moment(std::string_view name, const DateAndTime& t) {
  json_.Key(name);
  json_.BeginObject();
  json_.Field("iso", std::string_view(IsoDateAndTime(t)));
  json_.Field("year", t.year);
  json_.Field("month", t.month);
  json_.Field("day", t.day);
  json_.Field("hours", t.hours);
  json_.Field("minutes", t.minutes);
  json_.Field("seconds", t.seconds);
  json_.Field("hundredths", t.hundredths);
  json_.Field("timeZone", t.timeZone);
  json_.Field("weekday", t.weekday);
  json_.EndObject();
}

void StoreJson::CatalogueMember(const StoreModel& model) {
  const Catalogue& c = model.catalogue;
  json_.Key("catalogue");
  json_.BeginObject();
  File(c.file);
  // The backup needs an object of its own, as File would otherwise write a second "path" and
  // "present" into the catalogue's object.
  json_.Key("backup");
  json_.BeginObject();
  File(c.backup);
  json_.EndObject();
  json_.Field("fromBackup", c.fromBackup);
  json_.Field("trailingBytes", c.contents.trailingBytes);
  json_.Key("records");
  json_.BeginArray();
  for (const CatalogueRecord& r : c.contents.records) {
    json_.BeginObject();
    json_.Field("archiveId", r.archiveId);
    // The tag goes through the code page like other text; "tagByte" keeps its exact value for
    // scripts.
    Text("tag", std::string(1, static_cast<char>(r.tag)));
    json_.Field("tagByte", r.tag);
    Moment("created", r.created);
    Text("label", FieldText(r.label));
    Text("directoryName", FieldText(r.directoryName));
    const std::string_view directory = FieldText(r.directoryName);
    // Without this case Join would give the store directory with a trailing backslash, which looks
    // like a real archive path.
    if (directory.empty()) {
      json_.Key("directoryPath");
      json_.Null();
    } else {
      Text("directoryPath", Join(model.storeDirectory, std::string(directory)));
    }
    Text("desktopPath", FieldText(r.desktopPath));
    json_.EndObject();
  }
  json_.EndArray();
  json_.EndObject();
}

void StoreJson::Error(std::string_view kind, std::string_view message) {
  json_.Key("error");
  json_.BeginObject();
  json_.Field("kind", kind);
  Text("message", message);
  json_.EndObject();
}

// Each step here must leave just the outer object open for the next one. Members go out as they
// are made, so nothing written earlier can be changed once a later step finds a problem.
void JsonReport(const StoreModel& model, const CodePageText& page, const Verification* verification,
                const TreeView& view, ReportOutput* output) {
  StoreJson w(page, output);
  JsonWriter& j = w.json();
  w.BeginDocument();
  j.Field("drive", std::string_view(model.drive));
  w.Text("storeDirectory", model.storeDirectory);
  w.Text("bootDirectory", model.bootDirectory);
  Control(w, model.control);
  w.CatalogueMember(model);
  KeyListsMember(w, model.keyLists);
  j.Key("archives");
  j.BeginArray();
  for (const ArchiveDirectory& a : model.archives) Archive(w, a, view);
  j.EndArray();
  j.Key("configCopy");
  // File writes bare members, hence the object opened around it here and for the recovery menu.
  j.BeginObject();
  w.File(model.configCopy);
  j.EndObject();
  j.Key("recoveryMenu");
  j.BeginObject();
  w.File(model.recoveryMenu);
  j.Key("line");
  // Without the menu file there is no line to describe, so "line" is null instead of an object of
  // default values.
  if (!model.recoveryMenu.present) {
    j.Null();
  } else {
    const RecoveryLine& line = model.recoveryLine;
    j.BeginObject();
    j.Field("wellFormed", line.wellFormed);
    j.Key("digit");
    // The value 0 stands for no digit and becomes null; the character '0' is a different value and
    // would be written as "0".
    if (line.digit != 0)
      j.String(std::string(1, line.digit));
    else
      j.Null();
    w.Text("text", line.text);
    j.Field("problem", std::string_view(line.problem));
    j.EndObject();
  }
  j.EndObject();
  if (verification != nullptr) {
    j.Key("verify");
    j.BeginObject();
    Findings(w, "problems", "problem", verification->problems);
    Findings(w, "changed", "change", verification->changed);
    Findings(w, "workingEntries", "why", verification->workingEntries);
    j.EndObject();
  }
  // Comes last, within the outer object, so a script finds "readErrors" after all the data that
  // they qualify.
  ReadErrors(w, model);
  j.EndObject();
}

// Shares CatalogueMember and ReadErrors with JsonReport, so a script can read these members the
// same way in both documents.
void CatalogueJson(const StoreModel& model, const CodePageText& page, ReportOutput* output) {
  StoreJson w(page, output);
  w.BeginDocument();
  w.json().Field("drive", std::string_view(model.drive));
  w.CatalogueMember(model);
  ReadErrors(w, model);
  w.json().EndObject();
}

// Needs no StoreJson and no code page, so it also works for a usage error, which is reported
// before the host setup is read.
std::string JsonError(std::string_view kind, std::string_view message) {
  return display::JsonErrorDocument(kJsonSchemaVersion, kind, message);
}

}  // namespace vyr::inspector
