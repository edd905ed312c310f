/*
 * Hands out slots and takes them back under one lock, while lookups read the same slots without
 * it. Publishing writes the check word last and withdrawing clears it first, so a lookup that
 * matches the word sees the target stored before it. Blocks stay allocated until destruction,
 * because a lookup may still be reading one.
 */
#include "registry.h"

#include <algorithm>
#include <stdexcept>

namespace en4::host::detail {

Registry::~Registry() {
  for (auto &chunk : chunks_) delete[] chunk.load(std::memory_order_relaxed);
}

Registry::Key Registry::add(void *target) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool fresh = free_.empty();
  std::uint32_t index;
  if (fresh) {
    if (used_ == kMaxChunks * kChunkSize) throw std::length_error("too many documents open at once");
    index = used_;
    std::uint32_t chunk = index >> kChunkBits;
    if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr) {
      chunks_[chunk].store(new Slot[kChunkSize], std::memory_order_release);
    }
  } else {
    index = free_.back();
  }
  // Keep room for every slot handed out to come back, so that releasing one
  // never allocates.
  std::size_t needed = used_ + (fresh ? 1u : 0u);
  if (free_.capacity() < needed) free_.reserve(std::max<std::size_t>(64, 2 * needed));
  // The counters change only after the steps that can throw, so a failed add() loses no slot.
  if (fresh) {
    ++used_;
  } else {
    free_.pop_back();
  }

  // Index 2050, for example, is slot 2 of chunk 2.
  Slot &slot = chunks_[index >> kChunkBits].load(std::memory_order_relaxed)[index & (kChunkSize - 1)];
  // Zero marks a free slot, so a generation that wraps moves on to 1.
  if (++slot.generation == 0) slot.generation = 1;
  slot.target.store(target, std::memory_order_relaxed);
  slot.check.store(slot.generation, std::memory_order_release);
  return Key{index, slot.generation};
}

void Registry::remove(Key key) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t chunk = key.index >> kChunkBits;
  if (key.check == 0 || chunk >= kMaxChunks) return;
  Slot *slots = chunks_[chunk].load(std::memory_order_relaxed);
  if (slots == nullptr) return;
  Slot &slot = slots[key.index & (kChunkSize - 1)];
  // A second remove() of the same key stops here, which keeps an index from entering free_ twice.
  if (slot.check.load(std::memory_order_relaxed) != key.check) return;
  slot.check.store(0, std::memory_order_release);
  slot.target.store(nullptr, std::memory_order_release);
  free_.push_back(key.index);  // never allocates: room was reserved in add()
}

constinit GlobalRegistry g_registry;

}  // namespace en4::host::detail
