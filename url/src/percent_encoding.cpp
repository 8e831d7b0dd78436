// SPDX-License-Identifier: MIT
#include "percent_encoding.h"

#include <array>
#include <cstdint>

namespace url::detail {
namespace {

// The last return assumes A to F, so callers must check is_ascii_hex_digit first, as
// percent_decode does.
constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

void percent_encode_byte(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

// Only the component set holds "%", so under the other sets an existing "%20" passes through
// unchanged.
void percent_encode_append(std::string& out, std::string_view text, encode_set set) {
  const auto& table = encode_sets::table_of(set);
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the run of bytes that stay as they are in one go, then encode one byte.
    std::size_t run = i;
    while (run < text.size() && !table[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    // No byte is left to encode; going on would read past the end of text.
    if (run == text.size()) break;
    percent_encode_byte(out, static_cast<unsigned char>(text[run]));
    i = run + 1;
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it, as in "%4" or "%zz", is copied literally.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skipping both digits means decoded output is never decoded again: "%2541" gives "%41", not
      // "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace url::detail
