// SPDX-License-Identifier: MIT
// NFC through the system's NormalizeString, the normalization of Windows builds.
#include <windows.h>

#include <vector>

#include "unicode_platform.h"

namespace url::detail {

std::optional<std::u32string> to_nfc(std::u32string_view text) {
  if (text.empty()) return std::u32string{};
  // NOTE: NormalizeString counts in ints; longer domains (2^24 code points and up) are refused.
  if (text.size() > (1u << 24)) return std::nullopt;

  std::vector<wchar_t> utf16;
  utf16.reserve(text.size() * 2);
  for (char32_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
    if (c < 0x10000) {
      utf16.push_back(static_cast<wchar_t>(c));
    } else {
      c -= 0x10000;
      utf16.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      utf16.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  const int utf16_length = static_cast<int>(utf16.size());

  // The first call estimates; the estimate can be short, so grow until it fits.
  int estimate = NormalizeString(NormalizationC, utf16.data(), utf16_length, nullptr, 0);
  if (estimate <= 0) return std::nullopt;
  std::vector<wchar_t> normalized;
  int length = 0;
  for (int tries = 0; tries < 4; ++tries) {
    normalized.resize(static_cast<std::size_t>(estimate));
    length =
        NormalizeString(NormalizationC, utf16.data(), utf16_length, normalized.data(), estimate);
    if (length > 0) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    estimate = -length;
    if (estimate <= 0) estimate = static_cast<int>(normalized.size()) * 2;
  }
  if (length <= 0) return std::nullopt;

  std::u32string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    char32_t unit = static_cast<char16_t>(normalized[static_cast<std::size_t>(i)]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      char32_t low = static_cast<char16_t>(normalized[static_cast<std::size_t>(i) + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    out.push_back(unit);
  }
  return out;
}

}  // namespace url::detail
