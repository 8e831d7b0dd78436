// SPDX-License-Identifier: MIT
// Percent-encode sets, percent-encoding and percent-decoding of UTF-8 text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace url::detail {

// https://url.spec.whatwg.org/#percent-encoded-bytes
enum class encode_set {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
};

namespace encode_sets {

using encode_byte_set = std::array<bool, 256>;

constexpr encode_byte_set with(encode_byte_set set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
constexpr encode_byte_set make_c0_control_set() {
  encode_byte_set set{};
  for (int c = 0; c < 256; ++c) set[c] = c <= 0x1F || c > 0x7E;
  return set;
}

inline constexpr encode_byte_set c0_control_set = make_c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr encode_byte_set fragment_set = with(c0_control_set, " \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr encode_byte_set query_set = with(c0_control_set, " \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr encode_byte_set special_query_set = with(query_set, "'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr encode_byte_set path_set = with(query_set, "?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr encode_byte_set userinfo_set = with(path_set, "/:;=@[\\]|");
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr encode_byte_set component_set = with(userinfo_set, "$%&+,");

constexpr const encode_byte_set& table_of(encode_set set) {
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

}  // namespace encode_sets

// Whether a byte of UTF-8 text is in the set; every byte of a non-ASCII code point is.
constexpr bool is_in_encode_set(unsigned char byte, encode_set set) {
  return encode_sets::table_of(set)[byte];
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, appending to out. Works on the UTF-8
// bytes, which gives the same result as encoding each code point.
void percent_encode_append(std::string& out, std::string_view text, encode_set set);

// Appends "%XX" (upper-case hex) for one byte.
void percent_encode_byte(std::string& out, unsigned char byte);

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view text);

// Whether c is an ASCII hex digit.
constexpr bool is_ascii_hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace url::detail
