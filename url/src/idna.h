// SPDX-License-Identifier: MIT
// UTS #46 ToASCII with the options the URL Standard uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// https://www.unicode.org/reports/tr46/#ToASCII with CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false and IgnoreInvalidPunycode=false. nullopt when an error is recorded.
std::optional<std::string> uts46_to_ascii(std::u32string_view domain);

}  // namespace url::detail
