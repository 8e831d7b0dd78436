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

// The code point of well-formed UTF-8 that starts at text[i]; i moves past it.
char32_t decode_at(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    i += 1;
    return lead;
  }
  if (lead < 0xE0) {
    const char32_t c = ((lead & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
    i += 2;
    return c;
  }
  if (lead < 0xF0) {
    const char32_t c =
        ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    i += 3;
    return c;
  }
  const char32_t c = ((lead & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                     ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
  i += 4;
  return c;
}

// https://www.unicode.org/reports/tr46/#Processing, steps 1 and 2: map, then normalize. The
// domain is decoded from UTF-8 as it is mapped.
std::optional<std::u32string> map_and_normalize(std::string_view domain) {
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const char32_t c = decode_at(domain, i);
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
  if (is_nfc_below_u0300(mapped)) return mapped;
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

bool starts_with_xn(std::u32string_view label) { return label.substr(0, 4) == U"xn--"; }

// Calls each(label, was_punycode) for every label of a processed domain, in order, with "xn--"
// labels decoded (decoded[k] holds the k-th of those); stops at the first false.
template <typename Each>
bool for_each_label(std::u32string_view domain, const std::vector<std::u32string>& decoded,
                    Each&& each) {
  std::size_t begin = 0;
  std::size_t punycode_index = 0;
  while (true) {
    const std::size_t dot = domain.find(U'.', begin);
    const std::size_t end = dot == std::u32string_view::npos ? domain.size() : dot;
    const std::u32string_view text = domain.substr(begin, end - begin);
    const bool was_punycode = starts_with_xn(text);
    if (!each(was_punycode ? std::u32string_view(decoded[punycode_index++]) : text, was_punycode)) {
      return false;
    }
    if (dot == std::u32string_view::npos) return true;
    begin = dot + 1;
  }
}

}  // namespace

// https://www.unicode.org/reports/tr46/#ToASCII
bool uts46_to_ascii(std::string_view domain, std::string& out) {
  // 1. Processing (https://www.unicode.org/reports/tr46/#Processing).
  const auto processed = map_and_normalize(domain);
  if (!processed) return false;

  // Processing 3 and 4: break into labels, decode "xn--" labels. Other labels are read where
  // they lie in the processed domain; only decoded ones need storage, and most domains have none.
  std::vector<std::u32string> decoded;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = processed->find(U'.', begin);
    const std::size_t end = dot == std::u32string::npos ? processed->size() : dot;
    const std::u32string_view text = std::u32string_view(*processed).substr(begin, end - begin);
    if (starts_with_xn(text)) {
      auto label = decode_punycode_label(text);
      if (!label) return false;
      decoded.push_back(std::move(*label));
    }
    if (dot == std::u32string::npos) break;
    begin = dot + 1;
  }

  // The bidi rule applies to every label once any label holds an RTL character.
  bool is_bidi_domain = false;
  for_each_label(*processed, decoded, [&](std::u32string_view label, bool) {
    is_bidi_domain = has_rtl_character(label);
    return !is_bidi_domain;
  });
  const bool valid =
      for_each_label(*processed, decoded, [&](std::u32string_view label, bool was_punycode) {
        return is_valid_label(label, was_punycode, is_bidi_domain);
      });
  if (!valid) return false;

  // ToASCII 3: labels with non-ASCII characters become "xn--" and their Punycode.
  bool is_first = true;
  return for_each_label(*processed, decoded, [&](std::u32string_view label, bool) {
    if (!is_first) out += '.';
    is_first = false;
    if (is_ascii(label)) {
      for (char32_t c : label) out += static_cast<char>(c);
      return true;
    }
    out += "xn--";
    return punycode_encode_append(out, label);
  });
}

}  // namespace url::detail
