/*
 * Builds and evaluates a minimal perfect hash over strings, where n distinct keys map onto n slots
 * and no two keys share one. hash_key derives a bucket and two mixing values from the key and the
 * seed. build_perfect_hash searches for a seed and, for each bucket, a displacement pair that
 * places all of the bucket's keys in free slots. perfect_slot repeats that computation with the
 * stored seed and pairs, so a lookup must pass the key count as `slots`.
 */
#include "platform/shell/perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <set>

namespace quorlex::platform::shell {

namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

constexpr std::size_t keys_per_bucket = 4;

// One bucket per four keys, rounded up, with at least one: 10 keys give 3 buckets and 0 keys give
// 1.
std::size_t bucket_count(std::size_t keys) { return std::max<std::size_t>(1, (keys + keys_per_bucket - 1) / keys_per_bucket); }

std::size_t slot_for(const KeyHashes& h, Displacement d, std::size_t slots) {
  // Every operand is below 2^32, so the sum is at most (2^32−1)^2 + 2(2^32−1) = 2^64−1 and never
  // wraps before the modulo.
  std::uint64_t v = std::uint64_t{d.d2} + std::uint64_t{h.f1} * d.d1 + h.f2;
  return static_cast<std::size_t>(v % slots);
}

}  // namespace

KeyHashes hash_key(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
  for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ULL;
  std::uint64_t a = mix(h);
  std::uint64_t b = mix(a ^ 0x9e3779b97f4a7c15ULL);
  return KeyHashes{static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

std::size_t perfect_slot(std::string_view key, std::uint64_t seed, std::span<const Displacement> displacements,
                         std::size_t slots) {
  KeyHashes h = hash_key(key, seed);
  // displacements.size() equals the build's bucket count, so this picks the same bucket the build
  // placed the key in.
  return slot_for(h, displacements[h.bucket % displacements.size()], slots);
}

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  // Two equal keys would need the same slot, which no displacement can give, so they are refused
  // before the search.
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  const std::size_t n = keys.size();
  const std::size_t buckets = bucket_count(n);
  if (n == 0) return PerfectHash{0, std::vector<Displacement>(buckets), {}};

  // The seed search has no limit and ends only when one seed lets every bucket be placed.
  for (std::uint64_t seed = 1;; ++seed) {
    std::vector<KeyHashes> hashes;
    for (const auto& k : keys) hashes.push_back(hash_key(k, seed));
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < n; ++i) members[hashes[i].bucket % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    // The fullest buckets are placed first, while most slots are still free. The stable sort keeps
    // equal-sized buckets in index order, so the result is reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

    PerfectHash result{seed, std::vector<Displacement>(buckets), std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    bool all_placed = true;
    for (std::size_t b : order) {
      if (members[b].empty()) continue;
      bool placed = false;
      // The n×n pairs are tried in order, and a pair fits only if all the bucket's keys land on
      // distinct free slots.
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<std::size_t> slots;
          bool clash = false;
          for (std::size_t i : members[b]) {
            std::size_t s = slot_for(hashes[i], {d1, d2}, n);
            if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
              clash = true;
              break;
            }
            slots.push_back(s);
          }
          if (clash) continue;
          for (std::size_t j = 0; j < slots.size(); ++j) {
            taken[slots[j]] = true;
            result.slot_of[members[b][j]] = slots[j];
          }
          result.displacements[b] = {d1, d2};
          placed = true;
        }
      }
      // A single bucket with no fitting pair discards the whole attempt for this seed.
      if (!placed) {
        all_placed = false;
        break;
      }
    }
    if (all_placed) return result;
  }
}

}  // namespace quorlex::platform::shell
