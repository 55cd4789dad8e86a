/*
 * Keeps a set of folded names in an open-addressing hash table whose slots refer by offset to one
 * growing block of text. Contains and Add fold and hash a name, then let Find probe for it, so
 * names the host matches as one share a slot. Add makes room before it writes. Apart from the set,
 * one 8.3 form is kept with the number its next walk can start at.
 */
#include "copy/given_names.h"

#include <cstring>

#include "copy/name_scan.h"

namespace vyr::copying {

namespace {
constexpr std::uint32_t kFirstSlots = 16;
constexpr std::uint32_t kFirstArena = 512;

std::uint32_t Hash(const char* text, std::size_t length) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}
}  // namespace

GivenNames::~GivenNames() {
  host_.ShellFree(slots_);
  host_.ShellFree(arena_);
}

// Needs a table: with no slots the mask would wrap, so callers check used_ or grow first.
// Comparing length + 1 bytes includes the terminator, so `AB` never matches the start of `ABC`.
GivenNames::Slot* GivenNames::Find(const char* folded, std::size_t length,
                                   std::uint32_t hash) const {
  const std::uint32_t mask = slotCount_ - 1;
  for (std::uint32_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.offset == 0) return &slot;
    if (slot.hash == hash && std::memcmp(arena_ + slot.offset - 1, folded, length + 1) == 0) {
      return &slot;
    }
  }
}

bool GivenNames::Contains(const char* name) const {
  if (used_ == 0) return false;
  char folded[kFoldedNameSize];
  const std::size_t length = FoldName(host_, name, folded);
  return Find(folded, length, Hash(folded, length))->offset != 0;
}

// Entries are placed anew by their stored hash because the mask changes: hash 20 starts at slot 4
// of 16 but slot 20 of 32. A failed allocation returns before any member changes.
bool GivenNames::GrowSlots() {
  const std::uint32_t count = slotCount_ == 0 ? kFirstSlots : slotCount_ * 2;
  auto* slots = static_cast<Slot*>(host_.ShellAlloc(count * sizeof(Slot), 0));
  if (slots == nullptr) return false;
  std::memset(slots, 0, count * sizeof(Slot));
  Slot* old = slots_;
  const std::uint32_t oldCount = slotCount_;
  slots_ = slots;
  slotCount_ = count;
  for (std::uint32_t i = 0; i < oldCount; ++i) {
    if (old[i].offset == 0) continue;
    const std::uint32_t mask = count - 1;
    std::uint32_t j = old[i].hash & mask;
    while (slots_[j].offset != 0) j = (j + 1) & mask;
    slots_[j] = old[i];
  }
  host_.ShellFree(old);
  return true;
}

// Doubles until the name fits: 500 bytes used and 20 needed turn 512 into 1024. Slots hold
// offsets, so moving the text leaves them valid.
bool GivenNames::GrowArena(std::size_t needed) {
  std::size_t size = arenaSize_ == 0 ? kFirstArena : arenaSize_;
  while (size < arenaUsed_ + needed) size *= 2;
  if (size > UINT32_MAX) return false;
  auto* arena = static_cast<char*>(host_.ShellAlloc(static_cast<std::uint32_t>(size), 0));
  if (arena == nullptr) return false;
  if (arenaUsed_ != 0) std::memcpy(arena, arena_, arenaUsed_);
  host_.ShellFree(arena_);
  arena_ = arena;
  arenaSize_ = static_cast<std::uint32_t>(size);
  return true;
}

bool GivenNames::Add(const char* name) {
  char folded[kFoldedNameSize];
  const std::size_t length = FoldName(host_, name, folded);
  const std::uint32_t hash = Hash(folded, length);
  if (used_ != 0 && Find(folded, length, hash)->offset != 0) return true;
  // At most three quarters of the slots are taken, so a probe always meets an empty one.
  if ((used_ + 1) * 4 > slotCount_ * 3 && !GrowSlots()) return false;
  if (arenaUsed_ + length + 1 > arenaSize_ && !GrowArena(length + 1)) return false;
  std::memcpy(arena_ + arenaUsed_, folded, length + 1);
  // Searched only after growing, since GrowSlots replaces the table an earlier result would point
  // into.
  Slot* slot = Find(folded, length, hash);
  slot->hash = hash;
  slot->offset = arenaUsed_ + 1;
  arenaUsed_ += static_cast<std::uint32_t>(length + 1);
  ++used_;
  return true;
}

std::uint32_t GivenNames::FirstUntried(const char* form) const {
  return std::strcmp(form, lastForm_) == 0 ? lastNext_ : 0;
}

// A form of more than 12 characters is not remembered; the previous hint then stays.
void GivenNames::Tried(const char* form, std::uint32_t next) {
  if (std::strlen(form) >= sizeof lastForm_) return;
  std::strcpy(lastForm_, form);
  lastNext_ = next;
}

}  // namespace vyr::copying
