// SPDX-License-Identifier: MIT
// Percent-encode sets, percent-encoding and percent-decoding of UTF-8 text.
#pragma once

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

// Whether a byte of UTF-8 text is in the set; every byte of a non-ASCII code point is.
bool is_in_encode_set(unsigned char byte, encode_set set);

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
