// SPDX-License-Identifier: MIT
// The one piece of Unicode processing that the platform provides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// Unicode Normalization Form C of text; nullopt if the platform cannot normalize it.
std::optional<std::u32string> to_nfc(std::u32string_view text);

// Whether text is certainly in NFC already
// (https://unicode.org/reports/tr15/#Detecting_Normalization_Forms answering YES); false when it
// may not be.
bool is_certainly_nfc(std::u32string_view text);

}  // namespace url::detail
