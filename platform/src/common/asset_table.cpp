// SPDX-License-Identifier: MIT
// The embedded asset table: its perfect-hash index and the decompression of stored streams.

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "platform/assets.h"
#include "unique_handle.h"

namespace platform {
namespace {

// The three values one key hash gives: its bucket selector and the two slot factors.
struct hash_parts {
  std::uint64_t bucket;
  std::uint64_t f1;
  std::uint64_t f2;
};

constexpr std::uint64_t k_part_mask = (std::uint64_t{1} << 21) - 1;

hash_parts split_hash(std::uint64_t hash) noexcept {
  return {hash >> 42, (hash >> 21) & k_part_mask, hash & k_part_mask};
}

std::size_t slot_of(const hash_parts& parts, asset_displacement d, std::size_t slots) noexcept {
  return static_cast<std::size_t>((parts.f2 + parts.f1 * d.d1 + d.d2) % slots);
}

std::uint64_t mix64(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Keys per bucket on average; small buckets are easy to place, few buckets keep the index small.
constexpr std::size_t k_bucket_load = 5;
// Seeds tried before giving up; with the load above a handful is typical.
constexpr std::uint64_t k_max_seeds = 4096;

// Places every key with `seed`, or fails when some bucket finds no free slots.
std::optional<asset_index> try_seed(std::uint64_t seed, std::span<const std::string_view> keys) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = (n + k_bucket_load - 1) / k_bucket_load;
  std::vector<hash_parts> parts(n);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    parts[i] = split_hash(asset_key_hash(seed, keys[i]));
    buckets[parts[i].bucket % bucket_count].push_back(i);
  }
  std::vector<std::size_t> by_size(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) by_size[b] = b;
  // Largest buckets first, while most slots are still free; ties by number for determinism.
  std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  asset_index index;
  index.seed = seed;
  index.displacements.assign(bucket_count, asset_displacement{0, 0});
  constexpr std::size_t k_free = static_cast<std::size_t>(-1);
  index.order.assign(n, k_free);
  std::vector<std::size_t> chosen;
  for (std::size_t b : by_size) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        chosen.clear();
        for (std::size_t i : members) {
          const std::size_t slot = slot_of(parts[i], {d1, d2}, n);
          if (index.order[slot] != k_free ||
              std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
            break;
          }
          chosen.push_back(slot);
        }
        if (chosen.size() == members.size()) {
          for (std::size_t k = 0; k < members.size(); ++k) index.order[chosen[k]] = members[k];
          index.displacements[b] = {d1, d2};
          placed = true;
        }
      }
    }
    if (!placed) return std::nullopt;
  }
  return index;
}

using decoder_ptr = detail::unique_pointer<BrotliDecoderState, BrotliDecoderDestroyInstance>;

}  // namespace

// FNV-1a over the key, started from the seed, then a 64-bit finaliser so that every bit of the
// result depends on every byte (the index reads high and low bits separately).
std::uint64_t asset_key_hash(std::uint64_t seed, std::string_view key) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char byte : key) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return mix64(hash);
}

result<asset_index> build_asset_index(std::span<const std::string_view> keys) {
  std::unordered_set<std::string_view> seen;
  for (std::string_view key : keys) {
    if (!seen.insert(key).second) {
      return error{"the asset key \"" + std::string(key) + "\" appears twice"};
    }
  }
  if (keys.empty()) return asset_index{};
  for (std::uint64_t attempt = 0; attempt < k_max_seeds; ++attempt) {
    // Seeds come from a fixed sequence so that the same folder always gives the same source.
    if (auto index = try_seed(mix64(attempt + 1), keys)) return std::move(*index);
  }
  return error{"no perfect-hash index found for " + std::to_string(keys.size()) + " asset keys"};
}

const asset_entry* asset_table::find(std::string_view key) const noexcept {
  if (m_entries.empty() || m_displacements.empty()) return nullptr;
  const hash_parts parts = split_hash(asset_key_hash(m_seed, key));
  const asset_displacement d = m_displacements[parts.bucket % m_displacements.size()];
  const asset_entry& entry = m_entries[slot_of(parts, d, m_entries.size())];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<unsigned char>> asset_table::lookup(std::string_view key) const {
  const asset_entry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress_asset(entry->brotli_stream);
}

std::optional<std::vector<unsigned char>> decompress_asset(std::span<const unsigned char> stream) {
  constexpr std::size_t k_chunk = 4096;
  decoder_ptr state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  // First sized to the stored length; text compresses, so it usually grows once or twice.
  std::vector<unsigned char> out(std::max<std::size_t>(stream.size(), 64));
  std::size_t written = 0;
  std::size_t fed = 0;
  const std::uint8_t* next_in = nullptr;
  std::size_t avail_in = 0;
  for (;;) {
    if (avail_in == 0 && fed < stream.size()) {
      const std::size_t take = std::min(k_chunk, stream.size() - fed);
      next_in = stream.data() + fed;
      avail_in = take;
      fed += take;
    }
    std::uint8_t* next_out = out.data() + written;
    std::size_t avail_out = out.size() - written;
    const BrotliDecoderResult status = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A stored value is exactly one stream: bytes after its end mean the value is damaged.
        if (avail_in != 0 || fed != stream.size()) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == stream.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace platform
