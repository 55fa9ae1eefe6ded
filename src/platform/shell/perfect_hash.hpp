#pragma once
// The perfect hash of the embedded-file table: a key is hashed once with a fixed seed into
// a bucket and two mixing values, and the bucket's displacement pair turns those into the
// one slot where that key can be. The build-time generator searches seed and pairs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlex::platform::shell {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct KeyHashes {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

KeyHashes hash_key(std::string_view key, std::uint64_t seed);

// The slot of `key` in a table of `slots` entries (slots > 0).
std::size_t perfect_slot(std::string_view key, std::uint64_t seed, std::span<const Displacement> displacements,
                         std::size_t slots);

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  // slot_of[i] is the slot of keys[i].
  std::vector<std::size_t> slot_of;
};

// Builds a table for distinct keys; nothing when the keys repeat.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string> keys);

}  // namespace quorlex::platform::shell
