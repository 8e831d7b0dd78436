// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// One embedded file: its key ("/" + path in the frontend folder) and its bytes as one Brotli
// stream.
struct asset_entry {
  std::string_view key;
  std::span<const unsigned char> brotli_stream;
};

// One displacement pair of the perfect-hash index, chosen per bucket at build time.
struct asset_displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// Constant table of Brotli-compressed files with a build-time exact-match index.
// Cheap to copy: it only views constant data, usually the generated arrays of a front end.
class asset_table {
 public:
  // An empty table: every lookup is absent.
  constexpr asset_table() noexcept = default;

  // Views `entries` placed at the slots that `seed` and `displacements` give (see
  // build_asset_index).
  constexpr asset_table(std::uint64_t seed, std::span<const asset_displacement> displacements,
                        std::span<const asset_entry> entries) noexcept
      : m_seed(seed), m_displacements(displacements), m_entries(entries) {}

  // The file's bytes, decompressed anew; nullopt when the key is absent or its stream is corrupt.
  std::optional<std::vector<unsigned char>> lookup(std::string_view key) const;

  // The entry stored under exactly `key`, without decompressing it; nullptr when absent.
  const asset_entry* find(std::string_view key) const noexcept;

  // Every entry, in slot order.
  constexpr std::span<const asset_entry> entries() const noexcept { return m_entries; }

 private:
  std::uint64_t m_seed = 0;
  std::span<const asset_displacement> m_displacements;
  std::span<const asset_entry> m_entries;
};

// The index of a key set: entry i of the table holds the key at input position order[i].
struct asset_index {
  std::uint64_t seed = 0;
  std::vector<asset_displacement> displacements;
  std::vector<std::size_t> order;
};

// Builds the perfect-hash index for `keys` (the embed tool runs it; tests build fixture tables).
// Fails on a repeated key. Deterministic: the same keys give the same index.
result<asset_index> build_asset_index(std::span<const std::string_view> keys);

// The 64-bit key hash of the index.
std::uint64_t asset_key_hash(std::uint64_t seed, std::string_view key) noexcept;

// Decompresses one stored stream into a fresh buffer, fed in 4,096-byte chunks; nullopt when the
// stream is corrupt, truncated or followed by stray bytes.
std::optional<std::vector<unsigned char>> decompress_asset(std::span<const unsigned char> stream);

// What the serving layer answers for one request at the local origin.
struct asset_response {
  int status = 0;            // 200 or 500
  std::string content_type;  // also present in headers
  std::vector<unsigned char> body;
  // "Content-Type" and "Access-Control-Allow-Origin"; never a "Content-Security-Policy".
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request of the web view at the local origin: the file, a fallback page, or a 500.
// `local_origin` is e.g. "kasbelo://localhost"; `window_origin` becomes
// Access-Control-Allow-Origin.
asset_response serve_asset(const asset_table& table, std::string_view request_url,
                           std::string_view local_origin, std::string_view window_origin);

// The request path of `request_url`: no query or fragment, no origin, one trailing and then one
// leading "/" removed, percent-decoded as UTF-8 (invalid sequences become U+FFFD); "index.html"
// when empty or foreign.
std::string request_path_from_url(std::string_view request_url, std::string_view local_origin);

// The asset key of a path: segments split at "/" and "\", empty and "." segments dropped, ".."
// kept, joined after a leading "/".
std::string asset_key_from_path(std::string_view path);

// The content type of a body served for `path`: its file signature first (skipped for ".svg"),
// then the extension of `path`, then "text/html".
std::string_view content_type_for(std::span<const unsigned char> body, std::string_view path);

// Defined by the generated source of the front end that the executable links.
const asset_table& embedded_assets();

}  // namespace platform
