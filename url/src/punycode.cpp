// SPDX-License-Identifier: MIT
#include "punycode.h"

#include <cstdint>
#include <limits>

namespace url::detail {
namespace {

// https://www.rfc-editor.org/rfc/rfc3492#section-5
constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
constexpr char delimiter = '-';
constexpr std::uint32_t max_int = std::numeric_limits<std::uint32_t>::max();

// https://www.rfc-editor.org/rfc/rfc3492#section-6.1
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  // The first delta also spans the jump from 0x80 to the first non-ASCII code point, so it is cut
  // by damp instead of being halved.
  delta = first_time ? delta / damp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  // The limit is 35 * 26 / 2 = 455, which also keeps the product in the return line far from
  // overflow.
  while (delta > ((base - t_min) * t_max) / 2) {
    delta /= base - t_min;
    k += base;
  }
  return k + (base - t_min + 1) * delta / (delta + skew);
}

// Clamps k - bias to t_min..t_max: with bias 72, k = 36 and 72 give 1 and k = 108 gives 26. base -
// t therefore stays within 10..35 and is never a zero divisor.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return t_min;
  if (k >= bias + t_max) return t_max;
  return k - bias;
}

// The value of a Punycode digit, or base when c is not one.
std::uint32_t digit_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
  return base;
}

char digit_char(std::uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

}  // namespace

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2
std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::size_t in = 0;
  // The basic code points come before the last delimiter, if there is one.
  if (const std::size_t last = input.rfind(delimiter); last != std::string_view::npos) {
    for (std::size_t j = 0; j < last; ++j) {
      const auto c = static_cast<unsigned char>(input[j]);
      if (c >= 0x80) return std::nullopt;
      output += char32_t{c};
    }
    in = last + 1;
  }

  std::uint32_t n = initial_n;
  std::uint32_t i = 0;
  std::uint32_t bias = initial_bias;
  // Each pass reads one variable-length integer, lowest digit first, and inserts one code point.
  // For "bcher-kva" the digits 10, 21, 0 give i = 10 + 21 * 35 = 745.
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= input.size()) return std::nullopt;
      const std::uint32_t digit = digit_value(input[in++]);
      if (digit >= base) return std::nullopt;
      // Tested by division before the multiplication, since i + digit * w could wrap unnoticed.
      if (digit > (max_int - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      // A digit below its threshold is the last one of the integer.
      if (digit < t) break;
      if (w > max_int / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    // i is at least 1 after every insertion, so old_i == 0 holds for the first integer only.
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > max_int - n) return std::nullopt;
    // i packs code point and position together: 745 with length 6 adds 124 to n, giving 0xFC, and
    // leaves position 1.
    n += i / length;
    i %= length;
    // NOTE: RFC 3492 allows any integer here; a label is text, so only scalar values pass.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

// https://www.rfc-editor.org/rfc/rfc3492#section-6.3
bool punycode_encode_append(std::string& output, std::u32string_view input) {
  // output may already hold text, which must not count as basic code points.
  const std::size_t begin = output.size();
  for (char32_t c : input) {
    if (c < 0x80) output += static_cast<char>(c);
  }
  const auto basic_count = static_cast<std::uint32_t>(output.size() - begin);
  std::uint32_t handled = basic_count;
  if (basic_count > 0) output += delimiter;

  std::uint32_t n = initial_n;
  std::uint32_t delta = 0;
  std::uint32_t bias = initial_bias;
  // Each pass handles every occurrence of one code point value, in ascending order, which is the
  // order the decoder rebuilds them in.
  while (handled < input.size()) {
    // The smallest code point not yet handled.
    std::uint32_t m = max_int;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (max_int - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      // Code points below n are already placed, so each one is a position to step over; a wrap to
      // 0 means overflow.
      if (c < n && ++delta == 0) return false;
      if (c != n) continue;
      // Writes delta as digits: 745 at bias 72 becomes 10, 21, 0, that is "kva".
      std::uint32_t q = delta;
      for (std::uint32_t k = base;; k += base) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        output += digit_char(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
      }
      output += digit_char(q);
      bias = adapt(delta, handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
    }
    // Steps past the insertion place after the last code point, on to position 0 of the next n.
    ++delta;
    ++n;
  }
  return true;
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  if (!punycode_encode_append(output, input)) return std::nullopt;
  return output;
}

}  // namespace url::detail
