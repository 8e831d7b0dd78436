// SPDX-License-Identifier: MIT
#include "common/popup_title.h"

#include <algorithm>
#include <cctype>

namespace platform::detail {

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  // ASCII and continuation bytes (0x80 to 0xbf) count as one character each, so the caller's loop
  // always moves on.
  return 1;
}

bool is_space_or_control(std::string_view character) {
  if (character.size() == 1) {
    const auto c = static_cast<unsigned char>(character[0]);
    return c < 0x20 || c == ' ' || c == 0x7f;
  }
  // U+0085 (next line), U+2028 and U+2029 (line and paragraph separators) break lines too.
  return character == "\u0085" || character == "\u2028" || character == "\u2029";
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // tolower needs a value in the range of unsigned char; a negative char from a UTF-8 byte would
    // be undefined behaviour. Bytes are compared one by one.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string popup_title(std::string_view page_title, std::string_view host,
                        std::string_view program_name) {
  std::string out;
  std::size_t characters = 0;
  bool is_space_pending = false;
  for (std::size_t at = 0; at < page_title.size() && characters < max_popup_title;) {
    // A sequence cut off by the end of the title is clamped to the bytes that are left.
    const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(page_title[at])),
                                        page_title.size() - at);
    const std::string_view character = page_title.substr(at, length);
    at += length;
    if (is_space_or_control(character)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing ones vanish and a run becomes one: " a \t b" gives "a b".
      is_space_pending = !out.empty();
      continue;
    }
    if (is_space_pending) {
      // The space counts too. After 79 characters it would be the 80th with no room for what
      // follows, so the title ends at 79 instead of on a space.
      if (++characters == max_popup_title) break;
      out += ' ';
      is_space_pending = false;
    }
    out += character;
    ++characters;
  }
  // Compared after the clean-up, so extra spaces or other capitals around the program's name do
  // not get it past this check.
  if (out.empty() || equals_ignoring_case(out, program_name)) return std::string(host);
  return out;
}

}  // namespace platform::detail
