/*
 * Converts names between UTF-8 and a code page through two iconv descriptors, one for each
 * direction, opened and closed with the object. ASCII text is copied without iconv, so a
 * descriptor that could not be opened fails only names with other bytes.
 */
#include "host/linux/name_codec.h"

namespace vyr::linuxhost {
namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

NameCodec::NameCodec(const CodePage& page)
    : page_(page),
      toLinux_(iconv_open("UTF-8", page.iconvName)),
      toCodePage_(iconv_open(page.iconvName, "UTF-8")) {}

NameCodec::~NameCodec() {
  if (toLinux_ != kNoDescriptor) iconv_close(toLinux_);
  if (toCodePage_ != kNoDescriptor) iconv_close(toCodePage_);
}

bool NameCodec::ToLinux(std::string_view name, std::string* utf8) {
  if (IsAscii(name)) {
    utf8->assign(name);
    return true;
  }
  return Run(toLinux_, name, utf8);
}

bool NameCodec::ToCodePage(std::string_view utf8, std::string* name) {
  if (IsAscii(utf8)) {
    name->assign(utf8);
    return true;
  }
  return Run(toCodePage_, utf8, name);
}

// A nonzero count of irreversible conversions means a character was approximated, which
// would let two names collide, so it counts as failure.
bool NameCodec::Run(iconv_t cd, std::string_view in, std::string* out) {
  if (cd == kNoDescriptor) return false;
  // Returns the descriptor to its initial state, since an earlier conversion may have stopped
  // midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Ten input bytes get a buffer of 48. Output that does not fit makes iconv return an error, so
  // it fails rather than being cut short.
  out->assign(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out->data();
  std::size_t dstLeft = out->size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // After a failure here `out` still holds the padded buffer; callers may use it only when the
  // result is true.
  if (r != 0 || srcLeft != 0) return false;
  // Flushes what a stateful encoding still has to write, before the length is taken.
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return false;
  out->resize(out->size() - dstLeft);
  return true;
}

}  // namespace vyr::linuxhost
