// SPDX-License-Identifier: MIT
#include "percent_encoding.h"

#include <array>
#include <cstdint>

namespace url::detail {
namespace {

using byte_set = std::array<bool, 256>;

constexpr byte_set with(byte_set set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
constexpr byte_set make_c0_control_set() {
  byte_set set{};
  for (int c = 0; c < 256; ++c) set[c] = c <= 0x1F || c > 0x7E;
  return set;
}

constexpr byte_set c0_control_set = make_c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
constexpr byte_set fragment_set = with(c0_control_set, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
constexpr byte_set query_set = with(c0_control_set, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
constexpr byte_set special_query_set = with(query_set, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
constexpr byte_set path_set = with(query_set, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr byte_set userinfo_set = with(path_set, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
constexpr byte_set component_set = with(userinfo_set, "$%&+,");

constexpr const byte_set& table_of(encode_set set) {
  switch (set) {
    case encode_set::c0_control:
      return c0_control_set;
    case encode_set::fragment:
      return fragment_set;
    case encode_set::query:
      return query_set;
    case encode_set::special_query:
      return special_query_set;
    case encode_set::path:
      return path_set;
    case encode_set::userinfo:
      return userinfo_set;
    case encode_set::component:
      return component_set;
  }
  return c0_control_set;
}

constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

bool is_in_encode_set(unsigned char byte, encode_set set) { return table_of(set)[byte]; }

void percent_encode_byte(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

void percent_encode_append(std::string& out, std::string_view text, encode_set set) {
  const byte_set& table = table_of(set);
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the run of bytes that stay as they are in one go, then encode one byte.
    std::size_t run = i;
    while (run < text.size() && !table[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    percent_encode_byte(out, static_cast<unsigned char>(text[run]));
    i = run + 1;
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace url::detail
