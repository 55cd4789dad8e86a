// What `vyr-restore --to DIR` leaves below DIR, as snapshots that tell entry by entry its kind,
// attribute word, extended attributes, last-write second and bytes; and what a whole run leaves
// there for live drives whose original archive vyr-mkarchive recorded.
#pragma once

#include <map>
#include <string>

#include "restore/tests/restore_fixture.h"

namespace vyr::restore {

// Every entry below `root` by its path there ("NAME/" for a directory): kind, attribute word,
// extended attributes other than the word's own, last-write second and bytes.
std::map<std::string, std::string> TreeBelow(const std::string& root);

// What DIR holds after a whole --to: the desktop as the live one stands (an 8.3 desktop as its
// long-name copy in the archive holds it), and each archived key file below C/.
std::map<std::string, std::string> WholeRestoreBelow(const LiveDrives& d);

}  // namespace vyr::restore
