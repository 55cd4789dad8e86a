// The Linux host's shell library, window system, environment, clock and module services.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/linux/linux_host.h"
#include "host/linux/operations/message_module.h"
#include "host/linux/operations/shell_state.h"

namespace vyr::linuxhost {

ShellState::ShellState(const HostConfig& cfg) : config(cfg) {
  environment.reserve(cfg.environment.size());
  for (const auto& [name, value] : cfg.environment) environment.emplace(name, &value);
}
ShellState::~ShellState() = default;

// ---- System information -------------------------------------------------------------------

HostStatus LinuxHost::HostQueryBootDrive(std::uint32_t* drive) {
  if (drive == nullptr) return status::kInvalidParameter;
  // 0 stands for a VYR_BOOT_DRIVE that is not one letter: no drive can be told.
  if (config_.bootDrive == 0) return status::kInvalidDrive;
  *drive = config_.bootDrive;
  return status::kOk;
}

HostStatus LinuxHost::HostQueryDateTime(DateAndTime* now) {
  if (now == nullptr) return status::kInvalidParameter;
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return status::kIoError;
  tzset();
  tm local{};
  if (localtime_r(&ts.tv_sec, &local) == nullptr) return status::kIoError;
  now->hours = static_cast<std::uint8_t>(local.tm_hour);
  now->minutes = static_cast<std::uint8_t>(local.tm_min);
  // A leap second is told as the last ordinary one.
  now->seconds = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  now->hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10000000);
  now->day = static_cast<std::uint8_t>(local.tm_mday);
  now->month = static_cast<std::uint8_t>(local.tm_mon + 1);
  now->year = static_cast<std::uint16_t>(local.tm_year + 1900);
  // tm_gmtoff is seconds east of UTC; the zone is told in minutes west.
  now->timeZone = static_cast<std::int16_t>(-local.tm_gmtoff / 60);
  now->weekday = static_cast<std::uint8_t>(local.tm_wday);
  return status::kOk;
}

HostStatus LinuxHost::HostScanEnv(const char* name, const char** value) {
  if (name == nullptr || value == nullptr) return status::kInvalidParameter;
  const auto it = shell_->environment.find(std::string_view(name));
  if (it == shell_->environment.end()) return kEnvVarNotFound;
  *value = it->second->c_str();
  return status::kOk;
}

// ---- Resource modules ---------------------------------------------------------------------

namespace {

void WriteFailureName(char* buffer, std::uint32_t size, const char* name) {
  if (buffer == nullptr || size == 0) return;
  const std::size_t n = name == nullptr ? 0 : std::strlen(name);
  const std::size_t kept = n < size - 1 ? n : size - 1;
  if (kept != 0) std::memcpy(buffer, name, kept);
  buffer[kept] = '\0';
}

}  // namespace

HostStatus LinuxHost::HostLoadModule(char* failureName, std::uint32_t failureNameSize,
                                     const char* name, ModuleHandle* module) {
  if (name == nullptr || module == nullptr) {
    WriteFailureName(failureName, failureNameSize, name);
    return status::kInvalidParameter;
  }
  MessageTable table;
  HostStatus result = status::kOk;
  if (!config_.libPathSet) {
    std::optional<MessageTable> builtIn = BuiltInModule(name);
    if (builtIn.has_value()) {
      table = std::move(*builtIn);
    } else {
      result = status::kFileNotFound;
    }
  } else {
    // The name is code-page text; the file names of the module directories are UTF-8.
    std::string linuxName;
    result = CodePageToUtf8(*config_.codePage, name, &linuxName)
                 ? LoadMessageFile(config_.libPath, linuxName, &table)
                 : status::kFileNotFound;
  }
  if (result != status::kOk) {
    WriteFailureName(failureName, failureNameSize, name);
    return result;
  }
  const ModuleHandle handle = shell_->nextModule++;
  shell_->modules.emplace(handle, std::move(table));
  *module = handle;
  return status::kOk;
}

HostStatus LinuxHost::HostFreeModule(ModuleHandle module) {
  return shell_->modules.erase(module) != 0 ? status::kOk : status::kInvalidHandle;
}

// ---- Shell library ------------------------------------------------------------------------

// Plain heap blocks. A request for 0 bytes still gets a block of its own, so that null always
// means a shortage. No single block is larger than 64 MiB: a larger request is refused as a
// shortage, so that no file size or count read from a disk can make the program take
// gigabytes (a 5 GiB sparse key-file list is then skipped like one without memory).
constexpr std::uint32_t kMaxShellBlock = std::uint32_t{64} << 20;

void* LinuxHost::ShellAlloc(std::uint32_t size, std::uint32_t /*flags*/) {
  if (size > kMaxShellBlock) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void LinuxHost::ShellFree(void* block) {
  std::free(block);
}

const char* LinuxHost::ShellNextChar(const char* text) {
  if (text == nullptr || *text == '\0') return text;
  // A lead byte right before the terminator is a character of its own.
  if (config_.codePage->IsLeadByte(static_cast<std::uint8_t>(text[0])) && text[1] != '\0')
    return text + 2;
  return text + 1;
}

std::uint32_t LinuxHost::ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) {
  if (buffer == nullptr || !config_.desktop.has_value()) return 0;
  const std::string& path = *config_.desktop;
  if (path.size() >= capacity) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 1;
}

// The date and the time as "YYYY-MM-DD HH:MM:SS" (19 characters): a four-digit year, sortable
// and unambiguous in every country. The fields are written as packed, even when out of range.
std::int32_t LinuxHost::ShellFormatDateTime(PackedDate date, PackedTime time, char* place) {
  if (place == nullptr) return 0;
  char text[kMaxDateTimeText + 1];
  const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u",
                              1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11,
                              (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2u);
  if (n < 0) {
    *place = '\0';
    return 0;
  }
  std::memcpy(place, text, static_cast<std::size_t>(n) + 1);
  return n;
}

// ---- Window system ------------------------------------------------------------------------

// On Linux there is nothing to start: an anchor only tells its calls apart from stale ones.
UiAnchor LinuxHost::UiInitialize(std::uint32_t /*options*/) {
  const UiAnchor anchor = shell_->nextAnchor++;
  shell_->anchors.insert(anchor);
  return anchor;
}

std::int32_t LinuxHost::UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                                     std::int32_t capacity, char* buffer) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = '\0';
  if (shell_->anchors.count(anchor) == 0) return 0;
  const auto mod = shell_->modules.find(module);
  if (mod == shell_->modules.end()) return 0;
  const auto str = mod->second.find(id);
  if (str == mod->second.end()) return 0;
  // Whole characters only, as many as fit with the terminator; a zero byte ends the text.
  const char* text = str->second.c_str();
  const auto room = static_cast<std::size_t>(capacity) - 1;
  std::size_t used = 0;
  std::int32_t chars = 0;
  while (text[used] != '\0') {
    const std::size_t next = static_cast<std::size_t>(ShellNextChar(text + used) - text);
    if (next > room) break;
    used = next;
    ++chars;
  }
  std::memcpy(buffer, text, used);
  buffer[used] = '\0';
  return chars;
}

bool LinuxHost::UiTerminate(UiAnchor anchor) {
  return shell_->anchors.erase(anchor) != 0;
}

}  // namespace vyr::linuxhost
