// Converts names between the host code page (VYR side) and UTF-8 (Linux side), keeping the
// iconv descriptors open for the life of the host; names of ASCII bytes alone are the same on
// both sides and skip iconv altogether.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

#include "host/linux/names/codepage.h"

namespace vyr::linuxhost {

class NameCodec {
 public:
  explicit NameCodec(const CodePage& page);
  ~NameCodec();
  NameCodec(const NameCodec&) = delete;
  NameCodec& operator=(const NameCodec&) = delete;

  const CodePage& page() const { return page_; }

  // False when the text is not valid in its encoding or holds a character the other one
  // cannot represent exactly.
  bool ToLinux(std::string_view name, std::string* utf8);
  bool ToCodePage(std::string_view utf8, std::string* name);

 private:
  const CodePage& page_;
  iconv_t toLinux_;
  iconv_t toCodePage_;
};

}  // namespace vyr::linuxhost
