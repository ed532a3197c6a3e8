// The library's one hash table: open addressing from 64-bit keys (addresses
// of R objects, ids, packed codes) to 32-bit values, kept at most half full.
// Texts of any length go through it too (TextTable): keyed by a 64-bit hash
// of their bytes, an entry is a text's only where the texts also agree.
// Every table places a key at dxHashHome(), which the tests read through
// hashHomes to build keys that collide.
#ifndef DXCODE_HASH_TABLE_H
#define DXCODE_HASH_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The 64-bit finaliser of MurmurHash3: every input bit moves every output bit,
// so aligned addresses and consecutive integers spread well.
inline std::uint64_t dxHashMix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// The place where a table of `places` places (a power of two) starts its
// search for a key of hash `hash` (dxHashMix of the key).
inline std::size_t dxHashHome(std::uint64_t hash, std::size_t places) {
  return static_cast<std::size_t>(hash) & (places - 1);
}

inline std::uint64_t dxAddressKey(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The places of a table for `expected` keys: a power of two, at least 16,
// that holds them at most half full.
inline std::size_t dxHashPlaces(std::size_t expected) {
  std::size_t size = 16;
  while (size < 2 * expected) size *= 2;
  return size;
}

struct KeyTable {
  // Where a key stands for one thing only, any entry of the key is its own.
  struct AnyValue {
    bool operator()(std::uint32_t) const { return true; }
  };

  // A key beside its value + 1 (0 marks an empty place): one probe, one line.
  // `extra` is the user's, in the room the alignment leaves (a count kept
  // beside its key costs no other line).
  struct Entry {
    std::uint64_t key;
    std::uint32_t value;
    std::uint32_t extra;
  };
  std::vector<Entry> entries;
  std::size_t used = 0;

  KeyTable() = default;
  explicit KeyTable(std::size_t expected) { reset(expected); }

  void reset(std::size_t expected) {
    entries.assign(dxHashPlaces(expected), Entry{0, 0, 0});
    used = 0;
  }

  void clear() {
    if (used == 0) return;
    std::fill(entries.begin(), entries.end(), Entry{0, 0, 0});
    used = 0;
  }

  std::size_t size() const { return used; }
  std::size_t places() const { return entries.size(); }

  // The value of `key` (of hash `hash`), or -1. With `same`, for keys that
  // several things may share (texts by dxTextKey): the value of the first
  // entry of `key` for which same(value) holds.
  template <class Same>
  std::int64_t find(std::uint64_t key, std::uint64_t hash, const Same& same) const {
    if (used == 0) return -1;
    const std::size_t mask = entries.size() - 1;
    for (std::size_t at = dxHashHome(hash, entries.size());; at = (at + 1) & mask) {
      const Entry& e = entries[at];
      if (e.value == 0) return -1;
      if (e.key == key && same(e.value - 1)) return std::int64_t(e.value) - 1;
    }
  }
  std::int64_t find(std::uint64_t key, std::uint64_t hash) const { return find(key, hash, AnyValue()); }
  std::int64_t find(std::uint64_t key) const { return find(key, dxHashMix(key)); }

  // Reads ahead the place where the search for a key of hash `hash` starts,
  // so that a loop that knows its next keys waits for no one place. For a
  // table of one place or more (reset()). No branch around it: GCC 12 drops
  // a prefetch from a function that branches around one.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(entries.data() + dxHashHome(hash, entries.size())); }

  // The entry of `key` (of hash `hash`), or null.
  Entry* entryOf(std::uint64_t key, std::uint64_t hash) {
    if (used == 0) return nullptr;
    const std::size_t mask = entries.size() - 1;
    for (std::size_t at = dxHashHome(hash, entries.size());; at = (at + 1) & mask) {
      Entry& e = entries[at];
      if (e.value == 0) return nullptr;
      if (e.key == key) return &e;
    }
  }

  // The value of `key` (as find, with `same`); when absent, `value` becomes
  // it and `added` is set.
  template <class Same>
  std::uint32_t findOrAdd(std::uint64_t key, std::uint64_t hash, std::uint32_t value, const Same& same,
                          bool& added) {
    if (2 * (used + 1) > entries.size()) grow();
    const std::size_t mask = entries.size() - 1;
    for (std::size_t at = dxHashHome(hash, entries.size());; at = (at + 1) & mask) {
      Entry& e = entries[at];
      if (e.value == 0) {
        e = Entry{key, value + 1, 0};
        ++used;
        added = true;
        return value;
      }
      if (e.key == key && same(e.value - 1)) {
        added = false;
        return e.value - 1;
      }
    }
  }
  std::uint32_t findOrAdd(std::uint64_t key, std::uint64_t hash, std::uint32_t value, bool& added) {
    return findOrAdd(key, hash, value, AnyValue(), added);
  }
  std::uint32_t findOrAdd(std::uint64_t key, std::uint32_t value, bool& added) {
    return findOrAdd(key, dxHashMix(key), value, added);
  }

  void grow() {
    std::vector<Entry> old(std::max<std::size_t>(16, entries.size() * 2), Entry{0, 0, 0});
    old.swap(entries);
    const std::size_t mask = entries.size() - 1;
    for (const Entry& e : old) {
      if (e.value == 0) continue;
      std::size_t at = dxHashHome(dxHashMix(e.key), entries.size());
      while (entries[at].value != 0) at = (at + 1) & mask;
      entries[at] = e;
    }
  }
};

// The key of a text: its bytes by FNV-1a, 64 bits. Texts that share it are
// told apart by TextTable.
inline std::uint64_t dxTextKey(std::string_view text) {
  std::uint64_t key = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) key = (key ^ c) * 0x100000001b3ULL;
  return key;
}

// The distinct texts added, numbered from 0 in the order they were added.
struct TextTable {
  KeyTable numbers;
  std::vector<std::string> texts;

  // The number of `text`; when absent, it is added and `added` is set.
  std::uint32_t add(std::string text, bool& added) {
    const std::uint64_t key = dxTextKey(text);
    const std::uint32_t number = numbers.findOrAdd(
        key, dxHashMix(key), static_cast<std::uint32_t>(texts.size()),
        [&](std::uint32_t i) { return texts[i] == text; }, added);
    if (added) texts.push_back(std::move(text));
    return number;
  }

  // The number of `text`, or -1.
  std::int64_t find(std::string_view text) const {
    const std::uint64_t key = dxTextKey(text);
    return numbers.find(key, dxHashMix(key), [&](std::uint32_t i) { return texts[i] == text; });
  }

  bool empty() const { return texts.empty(); }
};

#endif
