// 8.3 names: MakeShortName of any long name a long-name drive can hold, and every numbered name
// that CreateUniqueShortDirectory tries after a chosen number of refusals. Each stays within 12
// characters, holds at most one '.', a base of at most 8 and an extension of at most 3, none of
// the bytes that the short form replaces, and never reaches in front of its name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "copy/long_names.h"
#include "fuzz/fuzz_support.h"
#include "host/forwarding_host.h"

namespace {

using vyr::fuzz::Check;

bool RefusedOnLongNameDrive(unsigned char c) {
  return c < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

// Checks one 8.3 name; `numbered` when it must carry a decimal extension.
void CheckShortName(const std::string& name, bool numbered) {
  Check(name.size() <= 12, "an 8.3 name over 12 characters");
  const std::size_t dot = name.find('.');
  Check(dot == std::string::npos || name.find('.', dot + 1) == std::string::npos,
        "an 8.3 name with two dots");
  const std::size_t base = dot == std::string::npos ? name.size() : dot;
  Check(base <= 8, "an 8.3 base over 8 characters");
  Check(dot == std::string::npos || name.size() - dot - 1 <= 3, "an extension over 3");
  for (char c : name) Check(std::strchr(" +,;=[]", c) == nullptr || c == '\0', "a byte to replace");
  if (numbered) {
    Check(dot != std::string::npos && name.size() > dot + 1, "a numbered name without a number");
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
      Check(name[i] >= '0' && name[i] <= '9', "a numbered extension that is not decimal");
    }
  }
}

// Refuses the first `refusals` directory creations and notes every path tried.
class RefusingHost : public vyr::ForwardingHost {
 public:
  RefusingHost(vyr::Host& target, unsigned refusals)
      : ForwardingHost(target), refusals_(refusals) {}
  using Host::ShellNextChar;
  std::vector<std::string> tried;

  vyr::HostStatus HostCreateDir(const char* path) override {
    tried.emplace_back(path);
    Check(tried.size() < 200000, "the numbering does not give up");
    if (tried.size() <= refusals_) return vyr::status::kAccessDenied;
    return ForwardingHost::HostCreateDir(path);
  }

 private:
  unsigned refusals_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr;
  if (size < 2) return 0;
  const unsigned refusals = static_cast<unsigned>(data[0] | data[1] << 8) % 1200;
  std::string longName;
  for (std::size_t i = 2; i < size && longName.size() < kMaxNameBytes; ++i) {
    if (!RefusedOnLongNameDrive(data[i])) longName.push_back(static_cast<char>(data[i]));
  }
  auto output = std::make_unique<char[]>(13);
  MakeShortName(longName.c_str(), output.get());
  const std::string shortName(output.get(), strnlen(output.get(), 13));
  Check(shortName.size() < 13, "the short name is not terminated within 13 bytes");
  CheckShortName(shortName, false);
  if (!shortName.empty()) {
    Check(shortName.back() != '.' && shortName.back() != ' ', "a short name ending in . or space");
  }

  static const std::string parent = fuzz::Scratch() / "P";
  std::error_code ec;
  std::filesystem::remove_all(parent, ec);
  testing::MakeDirs(parent);
  auto linux = fuzz::HostOn(fuzz::Scratch().path(), {"VYR_DRIVE_C_OPTIONS=shortnames"});
  RefusingHost host(*linux, refusals);
  // As the long-name mapping sizes it: the parent, a separator and room for 12 characters.
  const std::string prefix = "C:\\P\\";
  auto path = std::make_unique<char[]>(prefix.size() + 13);
  std::memcpy(path.get(), prefix.data(), prefix.size());
  std::memcpy(path.get() + prefix.size(), output.get(), shortName.size() + 1);
  const std::uint32_t created = CreateUniqueShortDirectory(host, path.get());
  for (std::size_t i = 0; i < host.tried.size(); ++i) {
    const std::string& tried = host.tried[i];
    Check(tried.compare(0, prefix.size(), prefix) == 0, "the numbering overwrote the parent");
    CheckShortName(tried.substr(prefix.size()), i > 0);
  }
  if (created == 1) {
    // A bare '.' appended for the first attempt names the same directory without it.
    const std::string given = path.get();
    Check(!host.tried.empty() && (host.tried.back() == given || host.tried.back() == given + "."),
          "the path given back is not the one created");
  }
  return 0;
}
