// The reports for scripts: one JSON document per call, its layout written down in
// docs/lsarchive-json.md and versioned by its "schemaVersion" member.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compare/store_model.h"
#include "compare/verify.h"
#include "display/json_writer.h"
#include "display/report_output.h"
#include "host/host_setup.h"
#include "inspector/layers.h"
#include "inspector/tree_view.h"

namespace vyr::inspector {

// The version of the documents' layout; it goes up when a member changes meaning or goes away.
inline constexpr unsigned kJsonSchemaVersion = 1;

// A JsonWriter that also takes code-page text and the store's values in their documented form.
class StoreJson {
 public:
  StoreJson(const CodePageText& page, std::string* out) : page_(page), json_(out) {}
  StoreJson(const CodePageText& page, ReportOutput* output) : page_(page), json_(output) {}
  JsonWriter& json() { return json_; }
  const CodePageText& page() const { return page_; }

  // Opens the document's object with its "schemaVersion".
  void BeginDocument();
  // Code-page text as a JSON string.
  void Text(std::string_view name, std::string_view bytes);
  // "size", "attributes", "attributeLetters", "lastWrite" (ISO 8601) and the raw packed
  // "lastWriteDate" and "lastWriteTime".
  void Status(const FileStatus& info);
  // "path", "present" and, when present, the status members.
  void File(const StoreFile& file);
  // A member holding Status() as an object, or null.
  void OptionalStatus(std::string_view name, const std::optional<FileStatus>& info);
  // "iso" and the raw fields of a DateAndTime, as an object member.
  void Moment(std::string_view name, const DateAndTime& moment);
  // The catalogue member.
  void CatalogueMember(const StoreModel& model);
  // An "error" member: {"kind", "message"}.
  void Error(std::string_view kind, std::string_view message);

 private:
  const CodePageText& page_;
  JsonWriter json_;
};

// The whole store, written to `output` as it is made. `verification` is null without
// --verify (the document then has no "verify" member); `view` limits the desktop trees.
void JsonReport(const StoreModel& model, const CodePageText& page, const Verification* verification,
                const TreeView& view, ReportOutput* output);

// The catalogue alone (--catalogue --json), written to `output` as it is made.
void CatalogueJson(const StoreModel& model, const CodePageText& page, ReportOutput* output);

// The document of a call that ends with exit code 2 before anything was read: the version
// and an "error" member.
std::string JsonError(std::string_view kind, std::string_view message);

}  // namespace vyr::inspector
