// SPDX-License-Identifier: MIT
// The one piece of Unicode processing that the platform provides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// Unicode Normalization Form C of text; nullopt if the platform cannot normalize it.
std::optional<std::u32string> to_nfc(std::u32string_view text);

// Whether text is in NFC without asking the platform: true when every code point is below
// U+0300, where nothing combines or decomposes. false means "ask to_nfc".
constexpr bool is_nfc_below_u0300(std::u32string_view text) {
  for (char32_t c : text) {
    if (c >= 0x300) return false;
  }
  return true;
}

}  // namespace url::detail
