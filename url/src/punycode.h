// SPDX-License-Identifier: MIT
// Punycode (RFC 3492), the encoding of IDNA labels after "xn--".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// Decodes a Punycode string (without "xn--"); nullopt when it is not valid Punycode or decodes
// to something that is not a Unicode scalar value.
std::optional<std::u32string> punycode_decode(std::string_view input);

// Encodes a label (without adding "xn--"); nullopt on overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);

// The same encoding appended to out; false on overflow (out then holds part of it).
bool punycode_encode_append(std::string& out, std::u32string_view input);

}  // namespace url::detail
