// SPDX-License-Identifier: MIT
#include "host.h"

#include <algorithm>
#include <array>
#include <utility>

#include "idna.h"
#include "percent_encoding.h"
#include "utf8.h"

namespace url::detail {
namespace {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// How the ASCII fast path of the domain parser treats each byte: 0 sends the domain to the full
// path (non-ASCII bytes and "%"), 0xFF rejects it (forbidden domain code points), and any other
// value is the byte in lower case.
constexpr std::array<unsigned char, 256> ascii_domain_table = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x80; ++c) {
    table[c] = is_forbidden_domain_code_point(static_cast<unsigned char>(c))
                   ? 0xFF
                   : static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  }
  table['%'] = 0;
  return table;
}();

// The result of https://url.spec.whatwg.org/#ipv4-number-parser; values beyond 2^32 are clamped,
// since every caller rejects them the same way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. An empty part is not a number.
  if (input.empty()) return std::nullopt;
  // 2.-4. The radix, from the prefix.
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. "0x" and "0" alone are zero.
  if (input.empty()) return 0;
  // 6.-7. Every character must be a digit of the radix.
  constexpr std::uint64_t clamp = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, clamp);
  }
  return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1.-2. The last part, ignoring one trailing empty part.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Every number ends in a hex digit or in the "x" of "0x"; most domains end in neither.
  if (last.empty() || (!is_ascii_hex_digit(last.back()) && (last.back() | 0x20) != 'x')) {
    return false;
  }
  // 4. All digits.
  {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // 5. Or a number by the IPv4 number parser (in effect, a "0x" prefix and hex digits).
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser, appending to out.
bool append_opaque_host(std::string& out, std::string_view input) {
  // 1. No forbidden host code point.
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
  }
  // NOTE: Steps 2 and 3 only report validation errors.
  // 4.
  percent_encode_append(out, input, encode_set::c0_control);
  return true;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1.-2. Split on ".", ignoring one trailing empty part.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  // 3.-5. At most four numbers.
  std::uint64_t numbers[4] = {};
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    if (count == 4) return std::nullopt;
    const std::size_t dot = input.find('.', begin);
    const std::size_t end = dot == std::string_view::npos ? input.size() : dot;
    const auto number = parse_ipv4_number(input.substr(begin, end - begin));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  // 7. Only the last number may exceed 255.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. The last number fills the bytes that are left.
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  // 9.-11.
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  // 5. A leading "::".
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  // 6.
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      const int c = at(pointer);
      value =
          value * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          const auto number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. Move the pieces after "::" to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8.
    return std::nullopt;
  }
  return address;
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (address >> shift) & 0xFFu;
    if (byte >= 100) out += static_cast<char>('0' + byte / 100);
    if (byte >= 10) out += static_cast<char>('0' + byte / 10 % 10);
    out += static_cast<char>('0' + byte % 10);
    if (shift > 0) out += '.';
  }
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // 2. The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > longest) {
      longest = run;
      compress = i;
    }
    i += run > 0 ? run : 1;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    // The shortest lower-case hex form.
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xFu;
      if (digit != 0 || started || shift == 0) {
        out += digits[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

bool append_domain_to_ascii(std::string& out, std::string_view domain) {
  const std::size_t begin = out.size();
  // NOTE: An ASCII domain is only lower-cased; its labels, "xn--" ones included, are not put
  // through UTS #46 (so "xn--a" and "xn--1ug.example" stay as they are).
  bool is_ascii = true;
  for (char c : domain) is_ascii = is_ascii && static_cast<unsigned char>(c) < 0x80;
  if (is_ascii) {
    for (char c : domain) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  } else if (!uts46_to_ascii(domain, out)) {
    // 1.-2. UTS #46 ToASCII.
    return false;
  }
  // 3. Not empty, and no forbidden domain code point.
  if (out.size() == begin) return false;
  for (std::size_t i = begin; i < out.size(); ++i) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]))) return false;
  }
  return true;
}

bool append_host(std::string& out, std::string_view input, bool is_opaque) {
  // 1. An IPv6 address in brackets.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return false;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out += '[';
    out += serialize_ipv6(*address);
    out += ']';
    return true;
  }
  // 2. Hosts of non-special URLs.
  if (is_opaque) return append_opaque_host(out, input);
  const std::size_t begin = out.size();
  // The common case, a domain of ASCII letters, digits, dots and hyphens without "%", only needs
  // lower-casing and the forbidden code point check; see append_domain_to_ascii.
  // NOTE: A forbidden code point only fails an ASCII domain: UTS #46 may map it away in another
  // ("<" followed by U+0338 is U+226E).
  bool is_plain_ascii = !input.empty();
  bool has_forbidden = false;
  out.resize(begin + input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const unsigned char mapped = ascii_domain_table[static_cast<unsigned char>(input[i])];
    if (mapped == 0) {
      is_plain_ascii = false;
      break;
    }
    has_forbidden = has_forbidden || mapped == 0xFF;
    out[begin + i] = static_cast<char>(mapped);
  }
  if (is_plain_ascii && has_forbidden) return false;
  if (!is_plain_ascii) {
    out.resize(begin);
    // 3.-4. The domain is the percent-decoded input, decoded as UTF-8 with replacement. The
    // input is well-formed UTF-8 already, so only percent-decoding can make it ill-formed.
    // 5.-6.
    if (input.find('%') == std::string_view::npos) {
      if (!append_domain_to_ascii(out, input)) return false;
    } else {
      const std::string decoded = percent_decode(input);
      if (!append_domain_to_ascii(out, is_valid_utf8(decoded) ? decoded : utf8_repair(decoded))) {
        return false;
      }
    }
  }
  // 7. A domain that ends in a number is an IPv4 address, or nothing.
  const std::string_view domain = std::string_view(out).substr(begin);
  if (ends_in_a_number(domain)) {
    const auto address = parse_ipv4(domain);
    if (!address) return false;
    out.resize(begin);
    append_ipv4(out, *address);
  }
  // 8.
  return true;
}

}  // namespace url::detail
