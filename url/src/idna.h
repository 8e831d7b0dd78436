// SPDX-License-Identifier: MIT
// UTS #46 ToASCII with the options the URL Standard uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// https://www.unicode.org/reports/tr46/#ToASCII with CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false and IgnoreInvalidPunycode=false, appending the result to out. false when
// an error is recorded (out then holds part of the result).
// domain is well-formed UTF-8.
bool uts46_to_ascii(std::string_view domain, std::string& out);

}  // namespace url::detail
