#include "compare/original_archive.h"

#include <algorithm>

#include "host/host.h"
#include "store/layout.h"

namespace vyr::compare {

const CatalogueRecord* OriginalRecord(const StoreModel& model) {
  for (const CatalogueRecord& r : model.catalogue.contents.records)
    if (r.archiveId == 0) return &r;
  return nullptr;
}

const ArchiveDirectory* OriginalArchive(const StoreModel& model) {
  if (const CatalogueRecord* record = OriginalRecord(model)) {
    // Every spelling a record gives is the name or one of the other names of exactly one
    // archive directory of the model.
    const std::string& name = record->directoryName;
    for (const ArchiveDirectory& a : model.archives)
      if (a.name == name ||
          std::find(a.otherNames.begin(), a.otherNames.end(), name) != a.otherNames.end())
        return &a;
    return nullptr;
  }
  for (const ArchiveDirectory& a : model.archives)
    if (Host::ShellCompareNoCase(a.name.c_str(), layout::kOriginalArchive) == 0) return &a;
  return nullptr;
}

}  // namespace vyr::compare
