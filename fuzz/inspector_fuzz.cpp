// The inspector's decoders on arbitrary bytes: each reads only what it is given and reports
// sizes that add up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "compare/decode.h"
#include "copy/naming.h"
#include "display/display_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr;
  using namespace vyr::compare;
  using vyr::fuzz::Check;

  const naming::LongNameValue name = naming::DecodeLongNameValue(data, size);
  if (name.kind == naming::LongNameValue::Kind::kText) {
    // The header takes 4 bytes, so a value decoded as text can't be shorter than that.
    Check(size >= 4 && name.text.size() == name.length, "a whole long name of another length");
    // Header, text and trailing bytes must cover the input exactly: 10 bytes with a 4-byte text
    // leave 2 trailing.
    Check(4 + name.text.size() + name.trailingBytes == size, "long name sizes do not add up");
  }
  // Holds for every kind, not just text. The size test keeps the unsigned subtraction from
  // wrapping below 4 bytes.
  Check(name.text.size() <= (size >= 4 ? size - 4 : 0), "a long name longer than its value");

  const RecoveryLine line =
      DecodeRecoveryLine(std::string_view(reinterpret_cast<const char*>(data), size));
  // Both sides are booleans, so a faulty line without a problem text fails as well as a good line
  // with one.
  Check(line.wellFormed == line.problem.empty(), "a recovery line both good and faulty");
  Check(line.text.size() <= size, "recovery text longer than the file");

  const CatalogueContents catalogue = DecodeCatalogue(data, size);
  Check(catalogue.records.size() == size / kArchiveRecordSize, "catalogue record count");
  Check(catalogue.trailingBytes == size % kArchiveRecordSize, "catalogue trailing bytes");
  for (const CatalogueRecord& record : catalogue.records) {
    // Arbitrary bytes need not contain a terminator, so the field's own size is the bound.
    Check(record.label.size() <= sizeof ArchiveRecord{}.label, "an unbounded label");
    (void)FormatDateAndTime(record.created);
  }

  const KeyIndexContents index = DecodeKeyIndex(data, size);
  Check(index.hasCount == (size >= 2), "KEYS.$$$ count presence");
  if (index.hasCount) {
    // A truncated file may hold fewer entries than its count announces, hence no test for
    // equality.
    Check(index.entries.size() <= index.count, "more KEYS.$$$ entries than the count");
    Check(index.expectedSize == KeyIndexSize(index.count), "KEYS.$$$ expected size");
    // The leading 2 is the count itself; whole entries, a cut-off entry and surplus bytes make up
    // the rest.
    Check(2 + index.entries.size() * kKeyFileEntrySize + index.partialBytes + index.extraBytes ==
              size,
          "KEYS.$$$ sizes do not add up");
  }
  if (size >= 4) {
    const std::uint32_t word =
        static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    Check(display::AttributeLetters(word).size() >= 5, "attribute letters");
  }
  // The same four bytes serve again as two 16-bit values; the text is dropped, as only the
  // decoding is exercised.
  if (size >= 4) {
    (void)FormatPackedDateTime(static_cast<PackedDate>(data[0] | data[1] << 8),
                               static_cast<PackedTime>(data[2] | data[3] << 8));
  }
  return 0;
}
