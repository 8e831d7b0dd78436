// SPDX-License-Identifier: MIT
// The validity criteria of UTS #46 for one label, joiner and bidi rules included.
#pragma once

#include <string_view>

namespace url::detail {

// Whether a label of the processed domain passes the validity criteria
// (https://www.unicode.org/reports/tr46/#Validity_Criteria) with CheckHyphens=false,
// CheckJoiners=true, CheckBidi=true and nontransitional processing. was_punycode says the label
// came from an "xn--" label; is_bidi_domain says some label of the domain holds an R, AL or AN
// character.
bool is_valid_label(std::u32string_view label, bool was_punycode, bool is_bidi_domain);

// Whether a label holds a character of Bidi_Class R, AL or AN (RFC 5893 section 1.4).
bool has_rtl_character(std::u32string_view label);

}  // namespace url::detail
