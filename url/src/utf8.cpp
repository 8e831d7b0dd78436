// SPDX-License-Identifier: MIT
#include "utf8.h"

namespace url::detail {
namespace {

// Decodes UTF-8 with one state machine that serves both validation and repair, and encodes code
// points back to UTF-8. decode reports its results through two callbacks, one for a code point and
// one for an ill-formed sequence. is_valid_utf8 only notes whether the second was called, while
// utf8_repair appends U+FFFD there and re-encodes everything else, so both agree on what is
// ill-formed.
constexpr char32_t replacement_character = 0xFFFD;

// https://encoding.spec.whatwg.org/#utf-8-decoder, calling emit for each code point and
// ill_formed for each ill-formed subsequence (which decodes to U+FFFD).
template <typename Emit, typename IllFormed>
void decode(std::string_view text, Emit&& emit, IllFormed&& ill_formed) {
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  // The range allowed for the next continuation byte; some lead bytes narrow it for the byte right
  // after them.
  unsigned lower_boundary = 0x80;
  unsigned upper_boundary = 0xBF;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (bytes_needed == 0) {
      if (byte <= 0x7F) {
        emit(char32_t{byte});
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        // 0xC0 and 0xC1 are not accepted as leads, because they could only encode values below
        // 0x80 in two bytes.
        bytes_needed = 1;
        code_point = byte & 0x1Fu;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // Rules out three-byte forms of values below 0x800.
        if (byte == 0xE0) lower_boundary = 0xA0;
        // Rules out the surrogates U+D800 to U+DFFF.
        if (byte == 0xED) upper_boundary = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xFu;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        // Rules out four-byte forms of values below 0x10000.
        if (byte == 0xF0) lower_boundary = 0x90;
        // Rules out values above U+10FFFF.
        if (byte == 0xF4) upper_boundary = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7u;
      } else {
        ill_formed();
      }
      continue;
    }
    if (byte < lower_boundary || byte > upper_boundary) {
      // The byte ends the ill-formed sequence and is read again on its own.
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
      lower_boundary = 0x80;
      upper_boundary = 0xBF;
      ill_formed();
      // Cancels the loop's ++i. The bytes E2 41 thus give one ill-formed sequence and then 'A'. i
      // is at least 1 here, since a lead byte came before.
      --i;
      continue;
    }
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3Fu);
    if (++bytes_seen == bytes_needed) {
      emit(code_point);
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
    }
  }
  // Text that ends inside a sequence counts as one ill-formed sequence.
  if (bytes_needed != 0) ill_formed();
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  // Skip the ASCII prefix quickly; most URLs are all ASCII.
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return true;
  bool valid = true;
  decode(
      text.substr(i), [](char32_t) {}, [&] { valid = false; });
  return valid;
}

std::string utf8_repair(std::string_view text) {
  std::string out;
  // Only a starting size: U+FFFD takes three bytes and may replace a single one.
  out.reserve(text.size());
  decode(
      text, [&](char32_t c) { utf8_append(out, c); },
      [&] { utf8_append(out, replacement_character); });
  return out;
}

// Picks the shortest form by value, so U+20AC becomes E2 82 AC. The range is not checked; callers
// must pass a scalar value.
void utf8_append(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace url::detail
