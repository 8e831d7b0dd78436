// SPDX-License-Identifier: MIT
// NFC through ICU, the normalization of Linux builds.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <bitset>
#include <cstdint>
#include <vector>

#include "unicode_platform.h"

namespace url::detail {
namespace {

constexpr char32_t inert_limit = 0x800;

// Code points below U+0800 with combining class 0 whose NFC quick check is YES (all of them
// below U+0300, and the letters of Arabic, Hebrew, Greek, Cyrillic): the quick check passes over
// them without a question to ICU.
const std::bitset<inert_limit>& inert_code_points() {
  static const std::bitset<inert_limit> inert = [] {
    std::bitset<inert_limit> set;
    for (char32_t c = 0; c < inert_limit; ++c) {
      const auto code_point = static_cast<UChar32>(c);
      set[c] = u_getCombiningClass(code_point) == 0 &&
               u_getIntPropertyValue(code_point, UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
    }
    return set;
  }();
  return inert;
}

// Whether text is certainly in NFC: the quick check of
// https://unicode.org/reports/tr15/#Detecting_Normalization_Forms answers YES.
bool is_certainly_nfc(std::u32string_view text) {
  const std::bitset<inert_limit>& inert = inert_code_points();
  std::uint8_t last_class = 0;
  for (char32_t c : text) {
    if (c < inert_limit && inert[c]) {
      last_class = 0;
      continue;
    }
    const auto code_point = static_cast<UChar32>(c);
    const std::uint8_t combining_class = u_getCombiningClass(code_point);
    if (combining_class != 0 && last_class > combining_class) return false;
    if (u_getIntPropertyValue(code_point, UCHAR_NFC_QUICK_CHECK) != UNORM_YES) return false;
    last_class = combining_class;
  }
  return true;
}

}  // namespace

std::optional<std::u32string> to_nfc(std::u32string_view text) {
  // Most text passes the quick check (Arabic letters do), and needs no trip through UTF-16.
  if (is_certainly_nfc(text)) return std::u32string(text);
  // NOTE: ICU counts in 32-bit integers; longer domains (2^24 code points and up) are refused.
  if (text.size() > (1u << 24)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;

  // ICU normalizes UTF-16; every code point takes at most two units.
  std::vector<UChar> utf16(text.size() * 2 + 1);
  std::int32_t utf16_length = 0;
  u_strFromUTF32(utf16.data(), static_cast<std::int32_t>(utf16.size()), &utf16_length,
                 reinterpret_cast<const UChar32*>(text.data()),
                 static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;

  // NFC rarely lengthens text; when the guess is short, ICU tells the size needed.
  std::vector<UChar> normalized(static_cast<std::size_t>(utf16_length) * 3 + 16);
  std::int32_t normalized_length =
      unorm2_normalize(nfc, utf16.data(), utf16_length, normalized.data(),
                       static_cast<std::int32_t>(normalized.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    normalized.resize(static_cast<std::size_t>(normalized_length));
    normalized_length = unorm2_normalize(nfc, utf16.data(), utf16_length, normalized.data(),
                                         normalized_length, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;

  std::u32string out(static_cast<std::size_t>(normalized_length), U'\0');
  std::int32_t out_length = 0;
  u_strToUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<std::int32_t>(out.size()),
               &out_length, normalized.data(), normalized_length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

}  // namespace url::detail
