#include "host/linux/names/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vyr::linuxhost {
namespace {

constexpr CodePage kPages[] = {
    {850, "CP850", false, 0, 0, 0, 0},
    {437, "CP437", false, 0, 0, 0, 0},
    {932, "CP932", true, 0x81, 0x9F, 0xE0, 0xFC},
    {936, "CP936", true, 0x81, 0xFE, 0, 0},
    {949, "CP949", true, 0x81, 0xFE, 0, 0},
    {950, "CP950", true, 0x81, 0xFE, 0, 0},
};

// Runs one whole conversion with a descriptor of its own.
bool Convert(const char* to, const char* from, std::string_view in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const bool ok = ConvertWith(cd, in, out);
  iconv_close(cd);
  return ok;
}

}  // namespace

bool ConvertWith(iconv_t cd, std::string_view in, std::string* out) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four bytes per input byte hold the longest output of every supported page either way.
  out->assign(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out->data();
  std::size_t dstLeft = out->size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  if (r != 0 || srcLeft != 0) return false;
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return false;
  out->resize(out->size() - dstLeft);
  return true;
}

const CodePage& CodePageFor(unsigned number) {
  for (const CodePage& page : kPages) {
    if (page.number == number) return page;
  }
  return kPages[0];
}

const CodePage& CodePageFromSetting(const char* value) {
  if (value == nullptr || *value == '\0') return kPages[0];
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(value, &end, 10);
  if (errno != 0 || *end != '\0' || n > 100000) return kPages[0];
  return CodePageFor(static_cast<unsigned>(n));
}

// iconv counts irreversible conversions in its result; a nonzero count means a character was
// replaced by an approximation, which would make two names collide, so it counts as failure.
bool Utf8ToCodePage(const CodePage& page, std::string_view utf8, std::string* out) {
  return Convert(page.iconvName, "UTF-8", utf8, out);
}

bool CodePageToUtf8(const CodePage& page, std::string_view text, std::string* out) {
  return Convert("UTF-8", page.iconvName, text, out);
}

}  // namespace vyr::linuxhost
