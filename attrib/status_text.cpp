/*
 * Words a host status for the failure messages of AttribTool: its number, its short name and, for
 * the statuses listed here, a meaning in brackets. It only builds a string and keeps no state.
 */
#include "attrib/status_text.h"

#include "host/status_names.h"

namespace vyr::attrib {

std::string StatusText(HostStatus s) {
  // Stays null for a status outside the switch, and the brackets are then left out, so a new
  // status still gives a usable message before it gets a case here.
  const char* meaning = nullptr;
  switch (s) {
    case 2:
      meaning = "not found";
      break;
    case 3:
      meaning = "a directory on the path does not exist";
      break;
    case 4:
      meaning = "too many open files";
      break;
    case 5:
      meaning = "access denied";
      break;
    case 6:
      meaning = "invalid handle";
      break;
    case 8:
      meaning = "not enough memory";
      break;
    case 15:
      meaning = "the drive is not mapped";
      break;
    case 19:
      meaning = "the drive is write-protected";
      break;
    case 32:
      meaning = "sharing violation";
      break;
    case 87:
      meaning = "invalid parameter";
      break;
    case 111:
      meaning = "buffer too small";
      break;
    case 112:
      meaning = "no room on the disk";
      break;
    case 123:
      meaning = "invalid name";
      break;
    case 206:
      meaning = "name too long, or not 8.3 on a shortnames drive";
      break;
    case 254:
      meaning = "invalid extended-attribute name";
      break;
    case 282:
      meaning = "the drive keeps no extended attributes";
      break;
    case 1117:
      meaning = "input/output error";
      break;
    default:
      break;
  }
  // Status 2 gives "status 2 file-not-found (not found)". The tests compare this wording exactly,
  // so a change here must be made there too.
  std::string text = "status " + std::to_string(s) + " " + StatusName(s);
  if (meaning != nullptr) text += std::string(" (") + meaning + ")";
  return text;
}

}  // namespace vyr::attrib
