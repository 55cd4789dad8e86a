/*
 * Builds indented JSON by appending to one string, either the caller's or the pending text of a
 * ReportOutput. Separators go before an item, not after it: Key() or BeforeValue() counts the item
 * in the innermost level and writes the comma and line break. afterKey_ lets the value that
 * follows a key skip this. Begin and End calls must pair up, as the order of calls is not checked
 * here.
 */
#include "display/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/display_text.h"

namespace vyr::display {

void AppendJsonString(std::string* out, std::string_view utf8) {
  *out += '"';
  for (std::size_t at = 0; at < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    switch (c) {
      case '"':
        *out += "\\\"";
        ++at;
        continue;
      case '\\':
        *out += "\\\\";
        ++at;
        continue;
      case '\b':
        *out += "\\b";
        ++at;
        continue;
      case '\f':
        *out += "\\f";
        ++at;
        continue;
      case '\n':
        *out += "\\n";
        ++at;
        continue;
      case '\r':
        *out += "\\r";
        ++at;
        continue;
      case '\t':
        *out += "\\t";
        ++at;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      *out += escape;
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(utf8, at);
    if (length == 0) {
      *out += "\\ufffd";
      ++at;
      continue;
    }
    out->append(utf8.substr(at, length));
    at += length;
  }
  *out += '"';
}

void JsonWriter::NewLine() {
  *out_ += '\n';
  out_->append(2 * levels_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  // Pacing comes before anything is appended. It may empty the string, but out_ still points to
  // it.
  Pace();
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (levels_.back().items++ != 0) *out_ += ',';
  NewLine();
}

void JsonWriter::Key(std::string_view name) {
  Pace();
  // Needs an open object, as back() on an empty vector is undefined.
  if (levels_.back().items++ != 0) *out_ += ',';
  NewLine();
  AppendJsonString(out_, name);
  *out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::Open(char bracket, bool object) {
  BeforeValue();
  *out_ += bracket;
  levels_.push_back({object, 0});
}

void JsonWriter::Close(char bracket) {
  // Read before the level is popped. An empty container closes on the same line, as `{}`;
  // otherwise NewLine() runs after the pop, so the bracket gets the parent's indentation.
  const bool empty = levels_.back().items == 0;
  levels_.pop_back();
  if (!empty) NewLine();
  *out_ += bracket;
  if (levels_.empty()) *out_ += '\n';
}

void JsonWriter::BeginObject() {
  Open('{', true);
}
void JsonWriter::EndObject() {
  Close('}');
}
void JsonWriter::BeginArray() {
  Open('[', false);
}
void JsonWriter::EndArray() {
  Close(']');
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendJsonString(out_, utf8);
}

void JsonWriter::Unsigned(std::uint64_t value) {
  BeforeValue();
  *out_ += std::to_string(value);
}

void JsonWriter::Signed(std::int64_t value) {
  BeforeValue();
  *out_ += std::to_string(value);
}

void JsonWriter::Real(float value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    *out_ += "null";
    return;
  }
  // The shortest form that reads back as the same float.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating null, so the end of the number is taken from result.ptr.
  out_->append(text, result.ptr);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  *out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  *out_ += "null";
}

std::string JsonErrorDocument(unsigned schemaVersion, std::string_view kind,
                              std::string_view message) {
  std::string out;
  JsonWriter j(&out);
  j.BeginObject();
  j.Field("schemaVersion", schemaVersion);
  j.Key("error");
  j.BeginObject();
  j.Field("kind", kind);
  j.Field("message", message);
  j.EndObject();
  // Closing the outermost level also ends the document with a line break.
  j.EndObject();
  return out;
}

}  // namespace vyr::display
