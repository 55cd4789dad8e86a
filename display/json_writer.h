// A small JSON writer: objects, arrays, strings, numbers, truth values and null, indented two
// spaces per level. Strings are UTF-8; control characters are escaped and bytes that are not
// valid UTF-8 become U+FFFD, so the output is always a valid JSON document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "display/report_output.h"

namespace vyr::display {

class JsonWriter {
 public:
  // Appends the document to `out`.
  explicit JsonWriter(std::string* out) : out_(out) {}
  // Writes the document to `output` as it goes, a block at a time.
  explicit JsonWriter(ReportOutput* output) : out_(output->Pending()), output_(output) {}

  // Containers. Inside an object every value is preceded by Key().
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);

  void String(std::string_view utf8);
  void Unsigned(std::uint64_t value);
  void Signed(std::int64_t value);
  // A finite number in the shortest form that reads back the same float; NaN and infinities,
  // which JSON cannot carry, are written as null.
  void Real(float value);
  void Bool(bool value);
  void Null();

  // Key and value in one call.
  template <typename T>
  void Field(std::string_view name, T value);

 private:
  void BeforeValue();
  void Open(char bracket, bool object);
  void Close(char bracket);
  void NewLine();
  // Lets the output write out a block once one has gathered.
  void Pace() {
    if (output_ != nullptr) output_->Pace();
  }

  std::string* out_;
  ReportOutput* output_ = nullptr;
  struct Level {
    bool object;
    std::size_t items;
  };
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

template <typename T>
void JsonWriter::Field(std::string_view name, T value) {
  Key(name);
  if constexpr (std::is_same_v<T, bool>) {
    Bool(value);
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    String(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    Real(static_cast<float>(value));
  } else if constexpr (std::is_signed_v<T>) {
    Signed(static_cast<std::int64_t>(value));
  } else {
    Unsigned(static_cast<std::uint64_t>(value));
  }
}

// The document a program gives instead of its report when it cannot make one:
// {"schemaVersion": N, "error": {"kind": ..., "message": ...}}.
std::string JsonErrorDocument(unsigned schemaVersion, std::string_view kind,
                              std::string_view message);

// Appends `utf8` as a quoted JSON string to `out` (the escaping that String() uses).
void AppendJsonString(std::string* out, std::string_view utf8);

}  // namespace vyr::display
