#include "host/linux/names/name_codec.h"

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
  return ConvertWith(toLinux_, name, utf8);
}

bool NameCodec::ToCodePage(std::string_view utf8, std::string* name) {
  if (IsAscii(utf8)) {
    name->assign(utf8);
    return true;
  }
  return ConvertWith(toCodePage_, utf8, name);
}

}  // namespace vyr::linuxhost
