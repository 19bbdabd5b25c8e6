// An open-addressing index over a vector of entries that each carry a 64-bit
// hash: a slot holds an entry's position + 1, or 0 when empty. Kept at most
// half full, a power of two long.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct SlotIndex {
  std::vector<uint32_t> slots;

  // Room for one more entry, rehashing the entries when the index grows.
  template <typename Entry>
  void reserve_one(const std::vector<Entry> &entries, size_t first_size) {
    if (2 * (entries.size() + 1) <= slots.size()) return;
    std::vector<uint32_t> grown(slots.empty() ? first_size : slots.size() * 2, 0);
    slots.swap(grown);
    for (size_t i = 0; i < entries.size(); i++) put(entries[i].hash, i);
  }
  void put(uint64_t hash, size_t position) {
    size_t mask = slots.size() - 1, at = hash & mask;
    while (slots[at]) at = (at + 1) & mask;
    slots[at] = static_cast<uint32_t>(position + 1);
  }
  // The position of the first entry with the hash that same() accepts, or -1.
  template <typename Same>
  int64_t find(uint64_t hash, Same same) const {
    if (slots.empty()) return -1;
    size_t mask = slots.size() - 1;
    for (size_t at = hash & mask; slots[at]; at = (at + 1) & mask)
      if (same(slots[at] - 1)) return slots[at] - 1;
    return -1;
  }
};
