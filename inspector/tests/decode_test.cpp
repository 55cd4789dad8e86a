/*
 * Checks the decoders of the store's binary forms, and the formatters for attributes and dates,
 * against bytes built in memory, so no host or drive is needed. Whole input is set beside cut,
 * overlong and empty input, to show that a decoder keeps what is whole and reports the rest in
 * counts or flags. The builders in store_bytes.h supply valid bytes, which the tests then shorten
 * or extend.
 */
#include "compare/decode.h"

#include <gtest/gtest.h>

#include "copy/naming.h"
#include "display/display_text.h"
#include "inspector/layers.h"
#include "inspector/tests/store_bytes.h"

namespace vyr::inspector {
namespace {

// The pointer borrows the string's buffer, so the string must outlive each use of it.
const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The value is a two-byte type, a two-byte length and the text, so "Travel Photos" takes 4 + 13 =
// 17 bytes. Cut to 10, it leaves 6 bytes of text, "Travel", and is reported as truncated. Bytes
// beyond the stated length are counted but do not spoil the value.
TEST(DecodeLongNameValue, ReadsTypeLengthAndText) {
  struct Case {
    const char* what;
    std::string bytes;
    naming::LongNameValue::Kind kind;
    std::string text;
    std::size_t trailing;
  };
  const std::string good = testing::LongNameBytes("Travel Photos");
  const Case cases[] = {
      {"whole value", good, naming::LongNameValue::Kind::kText, "Travel Photos", 0},
      {"empty text", testing::LongNameBytes(""), naming::LongNameValue::Kind::kText, "", 0},
      {"bytes behind the text", good + "xy", naming::LongNameValue::Kind::kText, "Travel Photos",
       2},
      {"text cut short", good.substr(0, 10), naming::LongNameValue::Kind::kTruncated, "Travel", 0},
      {"under four bytes", good.substr(0, 3), naming::LongNameValue::Kind::kTruncated, "", 0},
      {"other type word",
       std::string("\xFE\xFF\x02\x00"
                   "ab",
                   6),
       naming::LongNameValue::Kind::kOtherType, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const naming::LongNameValue v = naming::DecodeLongNameValue(U(c.bytes), c.bytes.size());
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.trailingBytes, c.trailing);
  }
  EXPECT_EQ(naming::DecodeLongNameValue(U(good), good.size()).length, 13);
  EXPECT_EQ(naming::DecodeLongNameValue(nullptr, 0).kind, naming::LongNameValue::Kind::kTruncated);
}

// A malformed line still yields what could be read. Once three spaces and a digit are found,
// `text` is what follows them, up to a CR LF if there is one; without that prefix `digit` is 0 and
// `text` is the whole input.
TEST(DecodeRecoveryLine, AcceptsOnlyThePrefixDigitTextAndCrLf) {
  struct Case {
    std::string bytes;
    bool wellFormed;
    char digit;
    std::string text;
  };
  const Case cases[] = {
      {"   0Original archive 03-01-2024 10:20:30\r\n", true, '0',
       "Original archive 03-01-2024 10:20:30"},
      {"   0Original archive", false, '0', "Original archive"},  // no CR LF
      {"   0Original\r\nsecond\r\n", false, '0', "Original"},    // a second line
      {std::string("   0Orig\0inal\r\n", 15), false, '0', std::string("Orig\0inal", 9)},
      {"   0\r\n", false, '0', ""},                    // no text
      {"  0Original\r\n", false, 0, "  0Original"},    // two spaces
      {"   XOriginal\r\n", false, 0, "   XOriginal"},  // no digit
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const RecoveryLine line = DecodeRecoveryLine(c.bytes);
    EXPECT_EQ(line.wellFormed, c.wellFormed);
    // `problem` must be filled exactly when the line is not well formed.
    EXPECT_EQ(line.wellFormed, line.problem.empty());
    EXPECT_EQ(line.digit, c.digit);
    EXPECT_EQ(line.text, c.text);
  }
}

TEST(DecodeCatalogue, SplitsWholeRecordsAndCountsAPartialOne) {
  testing::RecordFields first;
  first.id = 3;
  first.tag = 'C';
  first.label = "Before the update";
  first.directory = "3C";
  // Left at its defaults, which supply the values expected of records[1] below.
  testing::RecordFields second;
  const std::string bytes = testing::RecordBytes(first) + testing::RecordBytes(second);

  const CatalogueContents whole = DecodeCatalogue(U(bytes), bytes.size());
  ASSERT_EQ(whole.records.size(), 2u);
  EXPECT_EQ(whole.trailingBytes, 0u);
  EXPECT_EQ(whole.records[0].archiveId, 3u);
  EXPECT_EQ(whole.records[0].tag, 'C');
  EXPECT_EQ(FieldText(whole.records[0].label), "Before the update");
  EXPECT_EQ(FieldText(whole.records[1].directoryName), "0X");
  EXPECT_EQ(FieldText(whole.records[1].desktopPath), "C:\\DESKTOP");
  EXPECT_EQ(FormatDateAndTime(whole.records[1].created), "2024-03-01 10:20:30.40");
  EXPECT_EQ(whole.records[1].created.timeZone, -60);

  const CatalogueContents cut = DecodeCatalogue(U(bytes), bytes.size() - 10);
  EXPECT_EQ(cut.records.size(), 1u);
  // A record takes 614 bytes, so two take 1228. Without the last 10, 1218 remain: one whole record
  // and 604 bytes over.
  EXPECT_EQ(cut.trailingBytes, 604u);
  EXPECT_TRUE(DecodeCatalogue(U(bytes), 0).records.empty());
}

// The index is a two-byte count followed by entries of 525 bytes, so two entries take 2 + 2 * 525
// = 1052 bytes.
TEST(DecodeKeyIndex, ComparesTheFileWithItsCount) {
  const std::string two = testing::KeyIndexBytes(
      {{0x25, "C:\\CONFIG.SYS", "C:\\VYR\\ARCHIVES\\0X\\0"}, {0x20, "\\VYR\\VYR.INI", ""}});
  ASSERT_EQ(two.size(), KeyIndexSize(2));

  const KeyIndexContents whole = DecodeKeyIndex(U(two), two.size());
  EXPECT_TRUE(whole.hasCount);
  EXPECT_EQ(whole.count, 2);
  ASSERT_EQ(whole.entries.size(), 2u);
  EXPECT_EQ(whole.entries[0].attributes, 0x25u);
  EXPECT_EQ(FieldText(whole.entries[0].sourcePath), "C:\\CONFIG.SYS");
  EXPECT_EQ(FieldText(whole.entries[0].archivedPath), "C:\\VYR\\ARCHIVES\\0X\\0");
  EXPECT_EQ(FieldText(whole.entries[1].archivedPath), "");
  EXPECT_EQ(whole.partialBytes + whole.extraBytes, 0u);

  const KeyIndexContents cut = DecodeKeyIndex(U(two), two.size() - 100);
  EXPECT_EQ(cut.entries.size(), 1u);
  // 952 bytes are left: the count, one whole entry and 425 bytes of the second. expectedSize
  // follows the count and not the bytes present, so it stays at 1052.
  EXPECT_EQ(cut.partialBytes, 425u);
  EXPECT_EQ(cut.expectedSize, two.size());

  const std::string longer = two + "junk";
  EXPECT_EQ(DecodeKeyIndex(U(longer), longer.size()).extraBytes, 4u);

  // One byte cannot hold the count, which hasCount tells apart from a count of zero.
  const KeyIndexContents tiny = DecodeKeyIndex(U(two), 1);
  EXPECT_FALSE(tiny.hasCount);
  EXPECT_TRUE(tiny.entries.empty());

  // A count far beyond the bytes present takes only the entries that are there.
  const std::string huge = std::string("\xFF\xFF", 2) + two.substr(2);
  const KeyIndexContents h = DecodeKeyIndex(U(huge), huge.size());
  EXPECT_EQ(h.entries.size(), 2u);
  // The size is worked out in more than 16 bits: 2 + 65535 * 525 = 34,405,877.
  EXPECT_EQ(h.expectedSize, KeyIndexSize(0xFFFF));
}

// Each letter has a fixed column: 0x25 is 0x20 + 0x04 + 0x01, hence A, S and R. Bits without a
// letter are not dropped; 0x48 has none of the five and is appended in hex.
TEST(AttributeLetters, ShowsEachBitInItsPlace) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x00, "-----"}, {0x01, "R----"}, {0x25, "R-S-A"},      {0x10, "---D-"},
      {0x37, "RHSDA"}, {0x21, "R---A"}, {0x48, "-----+0x48"},
  };
  for (const auto& [word, letters] : cases)
    EXPECT_EQ(display::AttributeLetters(word), letters) << word;
}

TEST(FormatPackedDateTime, UnpacksTheTwoSecondForm) {
  // 15 July 1996 13:45:58 packs to 0x20EF and 0x6DBD.
  EXPECT_EQ(FormatPackedDateTime(0x20EF, 0x6DBD), "1996-07-15 13:45:58");
  // Years count from 1980, and zero month and day fields are printed as they stand, not rejected.
  EXPECT_EQ(FormatPackedDateTime(0, 0), "1980-00-00 00:00:00");
}

}  // namespace
}  // namespace vyr::inspector
