// SPDX-License-Identifier: MIT
#include "idna.h"

#include <vector>

#include "idna_tables.h"
#include "idna_validity.h"
#include "punycode.h"
#include "unicode_platform.h"

namespace url::detail {
namespace {

bool is_ascii(std::u32string_view text) {
  for (char32_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A label of the processed domain and whether it came from an "xn--" label.
struct label {
  std::u32string text;
  bool was_punycode = false;
};

// https://www.unicode.org/reports/tr46/#Processing, steps 1 and 2: map, then normalize.
std::optional<std::u32string> map_and_normalize(std::u32string_view domain) {
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (char32_t c : domain) {
    const idna_mapping_range& entry = idna_mapping_of(c);
    switch (entry.status) {
      case idna_status::valid:
      case idna_status::deviation:
        mapped += c;
        break;
      case idna_status::mapped:
        mapped.append(idna_mapping_text + entry.mapping_offset, entry.mapping_length);
        break;
      case idna_status::ignored:
        break;
      case idna_status::disallowed:
        // NOTE: Processing keeps the code point and the validity criteria record the error;
        // any error fails ToASCII, so stop here.
        return std::nullopt;
    }
  }
  if (is_certainly_nfc(mapped)) return mapped;
  return to_nfc(mapped);
}

// https://www.unicode.org/reports/tr46/#Processing, step 4 for a label that starts with "xn--".
std::optional<std::u32string> decode_punycode_label(std::u32string_view text) {
  // 1. Only ASCII may follow "xn--".
  if (!is_ascii(text)) return std::nullopt;
  const std::u32string_view encoded = text.substr(4);
  const std::string ascii(encoded.begin(), encoded.end());
  // 2. IgnoreInvalidPunycode is false: invalid Punycode is an error.
  auto decoded = punycode_decode(ascii);
  // 3. A label that decodes to nothing, or to ASCII only, is an error.
  if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
  return decoded;
}

}  // namespace

// https://www.unicode.org/reports/tr46/#ToASCII
std::optional<std::string> uts46_to_ascii(std::u32string_view domain) {
  // 1. Processing (https://www.unicode.org/reports/tr46/#Processing).
  const auto processed = map_and_normalize(domain);
  if (!processed) return std::nullopt;

  // Processing 3 and 4: break into labels, decode "xn--" labels.
  std::vector<label> labels;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = processed->find(U'.', begin);
    const std::size_t end = dot == std::u32string::npos ? processed->size() : dot;
    label& current = labels.emplace_back();
    current.text = processed->substr(begin, end - begin);
    if (current.text.substr(0, 4) == U"xn--") {
      auto decoded = decode_punycode_label(current.text);
      if (!decoded) return std::nullopt;
      current.text = std::move(*decoded);
      current.was_punycode = true;
    }
    if (dot == std::u32string::npos) break;
    begin = dot + 1;
  }

  // The bidi rule applies to every label once any label holds an RTL character.
  bool is_bidi_domain = false;
  for (const label& each : labels) is_bidi_domain = is_bidi_domain || has_rtl_character(each.text);
  for (const label& each : labels) {
    if (!is_valid_label(each.text, each.was_punycode, is_bidi_domain)) return std::nullopt;
  }

  // ToASCII 3: labels with non-ASCII characters become "xn--" and their Punycode.
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += '.';
    const std::u32string& text = labels[i].text;
    if (is_ascii(text)) {
      for (char32_t c : text) out += static_cast<char>(c);
      continue;
    }
    const auto encoded = punycode_encode(text);
    if (!encoded) return std::nullopt;
    out += "xn--";
    out += *encoded;
  }
  return out;
}

}  // namespace url::detail
