// Small ext4 images in files, mounted through loop devices: what the power-cut test puts the
// boot drive on, and how it takes what such a disk holds at one instant.
#pragma once

#include <string>

namespace vyr::powercut {

// Why the power-cut test cannot run here (not root, no loop devices, a tool missing), or empty.
std::string MissingPrerequisite();

// Makes the test's mounts private to it, so that they vanish with the process however it ends,
// and makes it the reaper of the processes it starts indirectly (strace's tracer). Must be
// called before the process starts a thread. Throws on failure.
void IsolateMounts();

// Creates `path` as an empty ext4 file system of `mebibytes` MiB. Throws on failure.
void MakeExt4(const std::string& path, unsigned mebibytes);

// The bytes of an image file as they stood at one instant, although the loop device may be
// writing to it meanwhile: read until two reads in a row agree (a read that no write overlapped
// gives what the file held at the moment the read ended). Throws when it never settles.
std::string ReadSettled(const std::string& imagePath);

// Writes `bytes` as the file `path`, leaving zero blocks as holes.
void WriteSparse(const std::string& path, const std::string& bytes);

// The exit code of a forced, preening e2fsck of the image, as a boot runs it: 0 clean, 1
// errors corrected (such as a journal replayed), 4 and above errors left or a failure.
int CheckFileSystem(const std::string& imagePath, std::string* output);

// An image attached to a free loop device (losetup -f) and mounted read-write with commit=1.
// The device is set to detach itself when the file system is unmounted; the destructor unmounts,
// so nothing stays attached, also when a test fails.
class LoopMount {
 public:
  LoopMount(const std::string& imagePath, const std::string& mountDir);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& device() const { return device_; }
  // Unmounts now (and so detaches the device); throws when it cannot.
  void Unmount();
  // Makes the journal commit what the file system took in so far, as its one-second commit
  // timer would, without writing out file data the kernel holds back: creates a file at the
  // file system's root and syncs that file alone.
  void CommitJournal();

 private:
  std::string dir_;
  std::string device_;
  bool mounted_ = false;
};

}  // namespace vyr::powercut
