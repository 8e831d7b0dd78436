// SPDX-License-Identifier: MIT
#include "url/text.h"

#include "percent_encoding.h"
#include "utf8.h"

namespace url {

// Exposes percent-decoding and UTF-8 checking and repair by forwarding each call to the function
// of the same name in detail.
std::string percent_decode(std::string_view text) { return detail::percent_decode(text); }

bool is_valid_utf8(std::string_view text) { return detail::is_valid_utf8(text); }

std::string utf8_repair(std::string_view text) { return detail::utf8_repair(text); }

}  // namespace url
