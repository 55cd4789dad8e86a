/*
 * Maps the store, boot and present archive directories to Linux paths, lists each there, and turns
 * every entry marked as working into a finding under its VYR path.
 */
#include "compare/store_working_entries.h"

#include "compare/diff.h"
#include "compare/linux_path.h"
#include "compare/path_text.h"

namespace vyr::compare {

std::vector<Finding> WorkingEntriesOfStore(Host& host, const HostSetup& setup,
                                           const StoreModel& model) {
  std::vector<Finding> found;
  if (model.drive.size() < 2) return found;
  // Clearing bit 0x20 folds an ASCII letter to upper case: 'c' (0x63) becomes 'C' (0x43), index 2
  // below; the range check keeps that index within 0 to 25.
  const char letter = static_cast<char>(model.drive[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return found;
  const DriveSetup& drive = setup.drives[static_cast<std::size_t>(letter - 'A')];
  if (!drive.mapped) return found;
  const CodePageText page(setup.codePage);
  std::vector<const std::string*> directories = {&model.storeDirectory, &model.bootDirectory};
  for (const ArchiveDirectory& a : model.archives)
    if (a.present) directories.push_back(&a.path);
  for (const std::string* directory : directories) {
    const std::string linuxDirectory = LinuxPathOf(host, page, drive, *directory);
    // A directory without a Linux path is passed over; the rest are still listed.
    if (linuxDirectory.empty()) continue;
    for (const UnseenEntry& u :
         ListUnseenEntries(setup, letter, linuxDirectory, CountChars(host, *directory)))
      if (u.working) found.push_back({JoinName(host, *directory, u.linuxName), kWorkingEntryWhy});
  }
  return found;
}

}  // namespace vyr::compare
