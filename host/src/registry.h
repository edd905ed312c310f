// Maps the two 32-bit user words the filter hands back to the object they
// name. Many documents may be open at once in many threads: registering and
// releasing take a lock; finding, done once per output call, takes none.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace en4::host::detail {

class Registry {
 public:
  // The user words: the slot index and the check word, which changes every
  // time the slot is reused so that an old pair finds nothing.
  struct Key {
    std::uint32_t index = 0;
    std::uint32_t check = 0;
  };

  static constexpr std::uint32_t kChunkBits = 10;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
  static constexpr std::uint32_t kMaxChunks = 4096;  // about four million at once

  constexpr Registry() = default;
  ~Registry();
  Registry(const Registry &) = delete;
  Registry &operator=(const Registry &) = delete;

  // Throws std::length_error when every slot is taken, std::bad_alloc when a
  // new block of slots cannot be had.
  Key add(void *target);
  // Releases the slot of `key`; a key that is not registered is ignored.
  void remove(Key key) noexcept;

  // The target registered under the pair, or null for a pair that is stale,
  // released or was never handed out.
  void *find(std::uint32_t index, std::uint32_t check) const noexcept {
    std::uint32_t chunk = index >> kChunkBits;
    if (chunk >= kMaxChunks) return nullptr;
    Slot *slots = chunks_[chunk].load(std::memory_order_acquire);
    if (slots == nullptr) return nullptr;
    const Slot &slot = slots[index & (kChunkSize - 1)];
    if (check == 0 || slot.check.load(std::memory_order_acquire) != check) return nullptr;
    return slot.target.load(std::memory_order_acquire);
  }

  // The registry the driver uses: constant-initialised, so reaching it
  // costs neither a call nor a guard.
  static Registry &global() noexcept;

 private:
  struct Slot {
    std::atomic<void *> target{nullptr};
    std::atomic<std::uint32_t> check{0};  // 0 while the slot is free
    std::uint32_t generation = 0;         // guarded by mutex_
  };

  std::atomic<Slot *> chunks_[kMaxChunks] = {};
  std::mutex mutex_;
  std::vector<std::uint32_t> free_;  // released slots, guarded by mutex_
  std::uint32_t used_ = 0;           // slots ever handed out, guarded by mutex_
};

// Holds the global registry without ever destroying it: a document still
// being read in another thread while the program exits must not find its
// slots gone.
union GlobalRegistry {
  Registry registry;
  constexpr GlobalRegistry() : registry() {}
  ~GlobalRegistry() {}
};
extern constinit GlobalRegistry g_registry;

inline Registry &Registry::global() noexcept { return g_registry.registry; }

}  // namespace en4::host::detail
