#include "inspector/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "inspector/tests/process.h"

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

TEST(IsValidJson, RejectsBrokenDocuments) {
  for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "\"\x01\"", "[\"\\q\"]", "01", "{} {}"})
    EXPECT_FALSE(testing::IsValidJson(bad)) << bad;
  EXPECT_TRUE(testing::IsValidJson("{\"a\": [1, -2.5e3, \"\\u00e9\", null]}"));
}

}  // namespace
}  // namespace vyr::inspector
