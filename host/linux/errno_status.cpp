/*
 * Turns the errno of a failed Linux call into a host status by two stateless switches: the
 * extended-attribute one settles its own few cases and hands the rest to the general one.
 */
#include "host/linux/errno_status.h"

#include <cerrno>

namespace vyr::linuxhost {

HostStatus StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return status::kFileNotFound;
    case ENOTDIR:
      return status::kPathNotFound;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case ELOOP:
    case EBUSY:
    case ETXTBSY:
    case EINVAL:  // a directory moved below itself
    case EMLINK:
      return status::kAccessDenied;
    case EROFS:
      return status::kWriteProtect;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return status::kDiskFull;
    case ENAMETOOLONG:
      return status::kNameTooLong;
    case ENOMEM:
      return status::kNotEnoughMemory;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EXDEV:
      return kNotSameDevice;
    // Zero lands here too, so errno is passed only after a call has failed.
    default:
      return status::kIoError;
  }
}

HostStatus StatusFromXattrErrno(int error) {
  switch (error) {
    // EOPNOTSUPP has the same value on Linux; a second label for it would not compile.
    case ENOTSUP:
      return status::kEasNotSupported;
    // Without these two labels, E2BIG and ERANGE would fall through to the general table's
    // kIoError.
    case E2BIG:
    case ERANGE:
    case ENOSPC:
    case EDQUOT:
      return status::kDiskFull;
    default:
      return StatusFromErrno(error);
  }
}

}  // namespace vyr::linuxhost
