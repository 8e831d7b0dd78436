// SPDX-License-Identifier: MIT
// UTF-8 decoding (with replacement, as the Encoding Standard does it) and encoding.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// Whether text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom, re-encoded as UTF-8: text with
// every ill-formed subsequence replaced by U+FFFD.
std::string utf8_repair(std::string_view text);

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t code_point);

}  // namespace url::detail
