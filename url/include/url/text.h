// SPDX-License-Identifier: MIT
// The URL Standard's text steps that other code needs as well: percent-decoding,
// and UTF-8 decoding with replacement.
#pragma once

#include <string>
#include <string_view>

namespace url {

// https://url.spec.whatwg.org/#percent-decode: "%" and two hex digits become
// that byte; everything else is kept as it is.
std::string percent_decode(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed UTF-8 subsequence replaced by U+FFFD, as the
// Encoding Standard's UTF-8 decoder does it.
std::string utf8_repair(std::string_view text);

}  // namespace url
