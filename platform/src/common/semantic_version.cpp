// SPDX-License-Identifier: MIT
#include <charconv>

#include "platform/config.h"

namespace platform {

namespace {

// A numeric identifier: digits, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // An empty text has no text[0] to read, so emptiness is tested first. "0" passes and "01" does
  // not.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars succeeds on "12x" by stopping at the x, so the end check is what refuses trailing
  // characters. ec covers a missing digit and a value above 64 bits.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool is_identifier_list(std::string_view text) {
  if (text.empty()) return false;
  std::size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  // A trailing dot leaves run at 0, so "a." fails here, while "a..b" fails in the loop.
  return run > 0;
}

}  // namespace

std::optional<semantic_version> parse_semantic_version(std::string_view text) {
  semantic_version v;
  // The build part is cut off first because it may itself contain '-': "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!is_identifier_list(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!is_identifier_list(v.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parse_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

}  // namespace platform
