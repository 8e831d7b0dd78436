// SPDX-License-Identifier: MIT
// Asset tables built in memory for tests: files compressed with Brotli when the test runs.
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"

namespace kasbelo_test {

inline std::vector<unsigned char> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string text_of(const std::vector<unsigned char>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// One Brotli stream with the window the build step uses.
inline std::vector<unsigned char> brotli(std::string_view text, int quality = 5) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// Owns the keys, streams and index behind an asset_table that views them.
class fixture_table {
 public:
  // Adds a file stored as the Brotli stream of `content`.
  fixture_table& file(std::string key, std::string_view content) {
    return stream(std::move(key), brotli(content));
  }
  // Adds an entry whose stored stream is exactly `stream` (for damaged streams).
  fixture_table& stream(std::string key, std::vector<unsigned char> stream) {
    m_keys.push_back(std::move(key));
    m_streams.push_back(std::move(stream));
    return *this;
  }
  // Builds the index and the table; the fixture must outlive the table.
  platform::asset_table table() {
    std::vector<std::string_view> keys(m_keys.begin(), m_keys.end());
    auto index = platform::build_asset_index(keys);
    if (!index) {
      ADD_FAILURE() << index.failure().message;
      return {};
    }
    m_index = std::move(index.value());
    m_entries.clear();
    for (std::size_t position : m_index.order) {
      m_entries.push_back({m_keys[position], m_streams[position]});
    }
    return {m_index.seed, m_index.displacements, m_entries};
  }

 private:
  std::vector<std::string> m_keys;
  std::vector<std::vector<unsigned char>> m_streams;
  std::vector<platform::asset_entry> m_entries;
  platform::asset_index m_index;
};

}  // namespace kasbelo_test
