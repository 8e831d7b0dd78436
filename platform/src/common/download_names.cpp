// SPDX-License-Identifier: MIT
#include "download_names.h"

#include <string>

#include "url/text.h"

namespace platform {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Marks that reorder how a name is shown ("invoice\u202Etxt.exe" shows as "invoiceexe.txt").
bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Characters that no Windows file name may hold; the merchant's files travel there.
bool is_reserved(char32_t c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

bool is_trimmed(char32_t c) { return c == ' ' || c == '.'; }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the extension starts (its dot), or npos: a short run of letters and digits after the
// last dot, not at the very start.
std::size_t extension_start(std::string_view name) {
  constexpr std::size_t max_extension = 16;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > max_extension) return std::string_view::npos;
  for (char c : ext) {
    if (!is_ascii_alnum(c)) return std::string_view::npos;
  }
  return dot;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a code point boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The code point that starts at text[at] in well-formed UTF-8, and its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return length = 1, lead;
  if (lead < 0xE0) return length = 2, ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  if (lead < 0xF0) {
    return length = 3, ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  }
  return length = 4, ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
                         (byte(3) & 0x3Fu);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const std::string text = url::utf8_repair(suggested);
  std::string kept;
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size(); at += length) {
    const char32_t c = code_point_at(text, at, length);
    if (c == '/' || c == '\\') {
      kept.clear();  // only the last path component counts
    } else if (is_reserved(c)) {
      kept.push_back('_');
    } else if (!is_control(c) && !is_bidi_control(c)) {
      kept.append(text, at, length);
    }
  }
  std::size_t first = 0, last = kept.size();
  while (first < last && is_trimmed(static_cast<unsigned char>(kept[first]))) ++first;
  while (last > first && is_trimmed(static_cast<unsigned char>(kept[last - 1]))) --last;

  std::string name = kept.substr(first, last - first);
  if (name.empty()) return std::string(fallback_download_name);
  if (name.size() <= max_download_name_bytes) return name;

  // Too long: shorten the stem and keep the extension, so the file still opens with its program.
  const std::size_t dot = extension_start(name);
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
  std::string out(utf8_prefix(stem, max_download_name_bytes - ext.size()));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = fallback_download_name;
  out += ext;
  return out;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  std::string out(stem);
  out += " (" + std::to_string(n) + ")";
  out += ext;
  return out;
}

}  // namespace platform
