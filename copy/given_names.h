// The names one mapped copy has given in one target directory, so that no later entry of the
// same copy takes a name an earlier one stands under: two long names of one 8.3 form, a plain
// 8.3 name after a long name that took it, two records of one long name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace vyr::copying {

// A set of names matched as the host matches them (FoldName). Its memory comes from ShellAlloc
// and grows with the names; nothing is taken before the first name.
class GivenNames {
 public:
  explicit GivenNames(Host& host) : host_(host) {}
  ~GivenNames();
  GivenNames(const GivenNames&) = delete;
  GivenNames& operator=(const GivenNames&) = delete;

  // True when an entry of this copy was given `name` already.
  bool Contains(const char* name) const;
  // Records that an entry was given `name`. False when memory is short; the set then stays as
  // it was.
  bool Add(const char* name);

  // Where a walk of the numbered sequence of the 8.3 name `form` can start: every name before
  // it was found taken by an earlier walk of the same form. Names are only ever added, so that
  // stays true; one form, the last, is remembered, which serves runs of names of one form.
  std::uint32_t FirstUntried(const char* form) const;
  void Tried(const char* form, std::uint32_t next);

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t offset;  // of the folded name in the arena, plus 1; 0 for an empty slot
  };
  // The slot holding `folded` (of `length` bytes, hash `hash`), or the empty one where it
  // would go.
  Slot* Find(const char* folded, std::size_t length, std::uint32_t hash) const;
  bool GrowSlots();
  bool GrowArena(std::size_t needed);

  Host& host_;
  Slot* slots_ = nullptr;
  std::uint32_t slotCount_ = 0;  // a power of two, or 0
  std::uint32_t used_ = 0;
  char* arena_ = nullptr;  // the folded names, each with its terminator
  std::uint32_t arenaSize_ = 0;
  std::uint32_t arenaUsed_ = 0;
  char lastForm_[13] = {};
  std::uint32_t lastNext_ = 0;
};

}  // namespace vyr::copying
