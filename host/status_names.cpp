/*
 * Turns a status number into a fixed short name through one switch, with a fallback for numbers
 * that have no case.
 */
#include "host/status_names.h"

#include "host/host.h"

namespace vyr {

// The result points to a string literal, so it stays valid for the whole run and must not be freed
// or changed. Two cases with the same number do not compile, so a status cannot get two names.
const char* StatusName(HostStatus status) {
  switch (status) {
    case status::kOk:
      return "ok";
    case status::kFileNotFound:
      return "file-not-found";
    case status::kPathNotFound:
      return "path-not-found";
    // This case and 17 are written as bare numbers, but are matched like the named ones.
    case 4:
      return "too-many-open-files";
    case status::kAccessDenied:
      return "access-denied";
    case status::kInvalidHandle:
      return "invalid-handle";
    case status::kNotEnoughMemory:
      return "not-enough-memory";
    case status::kInvalidDrive:
      return "invalid-drive";
    case 17:
      return "not-same-device";
    case status::kNoMoreFiles:
      return "no-more-files";
    case status::kWriteProtect:
      return "write-protected";
    case status::kSharingViolation:
      return "sharing-violation";
    case status::kInvalidParameter:
      return "invalid-parameter";
    case status::kBufferOverflow:
      return "buffer-overflow";
    case status::kDiskFull:
      return "disk-full";
    case status::kInvalidName:
      return "invalid-name";
    case kEnvVarNotFound:
      return "env-var-not-found";
    case status::kNameTooLong:
      return "name-too-long";
    case status::kInvalidEaName:
      return "invalid-ea-name";
    case status::kEasNotSupported:
      return "eas-not-supported";
    case status::kIoError:
      return "io-error";
    case status::kResourceNotFound:
      return "resource-not-found";
    default:
      return "unknown";
  }
}

}  // namespace vyr
