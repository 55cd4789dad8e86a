/*
 * Checks JSON output byte for byte, from the escaping of one string up to a document of more than
 * eight output blocks. The short cases write into a std::string and compare it with literal text.
 * The long document is written by one template to both a string and a ReportOutput, so the string
 * serves as the reference for what reaches the stream. The last test checks the validity checker
 * itself, on which the nested container test relies.
 */
#include "display/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "inspector/layers.h"
#include "inspector/tests/tree_and_json.h"

namespace vyr::inspector {
namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJsonString(&out, text);
  return out;
}

TEST(JsonString, EscapesWhatJsonCannotCarryAsItStands) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"C:\\VYR\\ARCHIVES", "\"C:\\\\VYR\\\\ARCHIVES\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {std::string("\x00\x01\x1b\x7f", 4), "\"\\u0000\\u0001\\u001b\x7f\""},
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},  // valid UTF-8 kept
      {"bad \xE9 byte", "\"bad \\ufffd byte\""},                     // a lone Latin-1 byte
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                            // overlong '/'
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                 // a surrogate
      {"cut \xE6\x97", "\"cut \\ufffd\\ufffd\""},                    // sequence cut off
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Quoted(in), out) << in;
}

TEST(JsonWriter, WritesNestedContainersIndented) {
  std::string out;
  JsonWriter j(&out);
  j.BeginObject();
  j.Field("name", std::string_view("0X"));
  j.Field("count", 2u);
  j.Field("zone", std::int16_t{-60});
  j.Field("ok", true);
  // A null has no Field form here: Key writes the name and the next call must supply its value.
  j.Key("none");
  j.Null();
  j.Key("list");
  j.BeginArray();
  j.Unsigned(1);
  j.BeginObject();
  j.EndObject();
  j.BeginArray();
  j.EndArray();
  j.EndArray();
  j.EndObject();
  EXPECT_EQ(out,
            "{\n"
            "  \"name\": \"0X\",\n"
            "  \"count\": 2,\n"
            "  \"zone\": -60,\n"
            "  \"ok\": true,\n"
            "  \"none\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ]\n"
            "}\n");
  EXPECT_TRUE(testing::IsValidJson(out));
}

TEST(JsonWriter, WritesRealsThatReadBackAndNullForWhatJsonLacks) {
  // The value has to be formatted as a float: 0.1f widened to double would need
  // 0.10000000149011612 to read back.
  const std::pair<float, const char*> cases[] = {
      {10.0f, "10"},
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    JsonWriter j(&out);
    j.BeginArray();
    j.Real(value);
    j.EndArray();
    EXPECT_EQ(out, std::string("[\n  ") + text + "\n]\n");
  }
}

// A document of many blocks: 20,000 objects of a few members each.
template <typename Output>
void WriteLongDocument(Output* output, std::size_t* largestPending = nullptr) {
  JsonWriter j(output);
  j.BeginArray();
  for (unsigned i = 0; i < 20000; ++i) {
    j.BeginObject();
    j.Field("index", i);
    j.Field("name", std::string_view("entry \"\xE9\""));
    j.EndObject();
    // A std::string has no Pending(), so this branch must be discarded at compile time for the
    // string run.
    if constexpr (std::is_same_v<Output, ReportOutput>)
      if (largestPending != nullptr)
        *largestPending = std::max(*largestPending, output->Pending()->size());
  }
  j.EndArray();
}

TEST(JsonWriter, WritesToAStreamABlockAtATimeTheSameBytes) {
  std::string whole;
  WriteLongDocument(&whole);
  // Guards the test's premise: a document that fitted in one block would never show a mid-document
  // write.
  ASSERT_GT(whole.size(), 8 * ReportOutput::kBlock);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ReportOutput output(file);
  std::size_t largestPending = 0;
  WriteLongDocument(&output, &largestPending);
  EXPECT_TRUE(output.Finish());
  EXPECT_LT(largestPending, ReportOutput::kBlock + 100);  // a block, and one value past it
  EXPECT_EQ(output.Pending()->size(), 0u);
  // One byte of spare room lets a file that is too long show up as a size mismatch.
  std::string written(whole.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  // Compared with == so that a failure prints two sizes, not the two long documents.
  EXPECT_TRUE(written == whole) << written.size() << " bytes written of " << whole.size();

  // A stream that takes nothing: the first failure is kept and the rest dropped.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  ReportOutput refused(full);
  largestPending = 0;
  WriteLongDocument(&refused, &largestPending);
  // Cleared so that ENOSPC must come from Finish reporting the kept failure, not from an errno
  // left by an earlier write.
  errno = 0;
  EXPECT_FALSE(refused.Finish());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_LT(largestPending, ReportOutput::kBlock + 100);
  std::fclose(full);
}

TEST(IsValidJson, RejectsBrokenDocuments) {
  for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "\"\x01\"", "[\"\\q\"]", "01", "{} {}"})
    EXPECT_FALSE(testing::IsValidJson(bad)) << bad;
  EXPECT_TRUE(testing::IsValidJson("{\"a\": [1, -2.5e3, \"\\u00e9\", null]}"));
}

}  // namespace
}  // namespace vyr::inspector
