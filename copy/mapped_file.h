// The file and directory steps of a mapped copy, shared by CopyEntry and the walk of
// CopyDirectoryContents. Inside a walk they are handed the names the copy has given in the
// target directory so far (`given`), so that no entry takes a name an earlier one stands under;
// a top-level copy of one entry passes null.
#pragma once

#include <cstdint>

#include "copy/copy_volume_info.h"
#include "copy/given_names.h"
#include "host/host.h"

namespace vyr::copying {

enum class FileCopyOutcome {
  kCopied,
  kPassedOver,  // the file could not be copied; the walk goes on without it
  kNoMemory,    // the given names could not be kept: the copy fails
};

// Copies the file `source` into `targetDirectory` as `name` in a mapped copy (`volumes` has
// differentDrive and namingDiffers set). Long to short: under `name` when the target takes it,
// else under its 8.3 form with `name` recorded; short to long: under the recorded long name
// when it is one plain name, else under `name`. When that name was given already, under the
// first name of the numbered sequence of the 8.3 form that was not, with `name` recorded on a
// long-to-short copy.
// With `handOut` the copies go to HostCopyLater, the recorded long name with each.
FileCopyOutcome CopyMappedFile(Host& host, const char* source, const char* targetDirectory,
                               const char* name, const CopyVolumeInfo& volumes, GivenNames* given,
                               bool handOut);

// CreateTargetDirectory within a walk: a directory never merges into an entry that `given`
// holds. Long to short, such a directory is created under a numbered 8.3 form of `name` with
// `name` recorded; short to long, under its 8.3 `name`, numbered when that was given too. The
// name it stands under is added to `given`; when memory for it is short the result is 0.
// `created` (may be null) tells whether the copy made the directory, rather than found one
// there to merge into.
std::uint32_t CreateMappedDirectory(Host& host, const char* sourceDirectory,
                                    const char* targetParent, const char* name,
                                    const CopyVolumeInfo& volumes, char* nameBuffer,
                                    std::uint32_t restore, GivenNames* given, bool* created);

// Gives the directory `target`, which a mapped copy made with the directory bit alone, the
// read-only, hidden, system and archived bits of its source's word `sourceWord`, as a copy of
// one naming kind keeps them; called once the directory's contents are copied. Nothing is
// written when the source has none of them; a failure leaves the directory as it was made.
void GiveDirectoryWord(Host& host, const char* target, std::uint32_t sourceWord);

// The walk of a mapped copy below `sourceDirectory` into `targetDirectory`; with `handOut` the
// files go to the copy threads (HostCopyLater), and the caller waits for them.
std::uint32_t WalkDirectory(Host& host, const char* sourceDirectory, const char* targetDirectory,
                            const CopyVolumeInfo& volumes, bool handOut);
// Whether the files of a mapped copy go to the host's copy threads: only when it has more
// than one, so that a copy on one thread makes exactly the calls it always made.
bool HandsOut(Host& host);
// Waits for the files a walk handed out; 0 when their filling met a shortage, which fails the
// copy as one on the caller's thread would.
std::uint32_t WaitForHandedOut(Host& host);

// The list of one text attribute in the `.LONGNAME` value form: its size (0 when the name or
// the text cannot be held), and the list itself, encoded into a block of that size.
std::size_t AsciiEaListSize(const char* eaName, const char* text);
void EncodeAsciiEaList(unsigned char* block, const char* eaName, const char* text);

}  // namespace vyr::copying
